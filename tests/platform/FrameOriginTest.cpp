#include <gtest/gtest.h>

#include "platform/web/FrameOrigin.h"

namespace {

using platform::Origin;
using platform::URL;
using platform::web::documentOrigin;
using platform::web::Frame;
using platform::web::FrameInfo;
using platform::web::isMainDocumentOf;

TEST(FrameOrigin, OnlyAWebAddressShowsItsDocumentsOrigin) {
  const struct {
    const char* address;
    std::optional<Origin> origin;
  } cases[] = {
      {"https://127.0.0.1:8443/estore/kr/ko?uiel=Mobile#top", Origin{"https", "127.0.0.1", 8443}},
      {"HTTPS://Shop.EXAMPLE/a", Origin{"https", "shop.example", 443}},
      {"http://shop.example:80/", Origin{"http", "shop.example", 80}},
      {"https://member:secret@shop.example/", Origin{"https", "shop.example", 443}},
      // These documents take their origin from elsewhere, or have none.
      {"about:blank", std::nullopt},
      {"about:srcdoc", std::nullopt},
      {"data:text/html,<script>alert(1)</script>", std::nullopt},
      {"blob:https://shop.example/0b8d5e8e-2f0c-4b1e-9a3f-5e8c2a1d7f60", std::nullopt},
      {"javascript:alert(document.domain)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      // The app's own scheme has a host, but no document is served under it.
      {"merovaostan://setUID", std::nullopt},
      {"https:///no-host", std::nullopt},
      {"", std::nullopt},
      {"shop.example/a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(documentOrigin(c.address), c.origin) << c.address;
}

TEST(FrameOrigin, OnlyTheMainFrameShowingTheSitesOriginExactlyIsTheSitesMainDocument) {
  const URL site = *URL::parse("https://127.0.0.1:8443/estore/kr/ko");
  const Origin store{"https", "127.0.0.1", 8443};
  const struct {
    FrameInfo frame;
    bool main;
  } cases[] = {
      {{Frame::Main, store}, true},
      {{Frame::Sub, store}, false},
      {{Frame::Unknown, store}, false},
      {{Frame::Main, std::nullopt}, false},
      {{Frame::Main, Origin{"https", "127.0.0.1", 8444}}, false},
      {{Frame::Main, Origin{"http", "127.0.0.1", 8443}}, false},
      {{Frame::Main, Origin{"https", "localhost", 8443}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isMainDocumentOf(c.frame, site), c.main)
        << name(c.frame.frame) << " " << (c.frame.origin ? c.frame.origin->text() : "(none)");
  // A site without an origin has no documents: an origin-less frame is not one of them.
  EXPECT_FALSE(isMainDocumentOf({Frame::Main, std::nullopt}, *URL::parse("tel:0212345678")));
}

}  // namespace
