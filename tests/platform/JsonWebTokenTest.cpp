// The identity token is read, not verified, for its e-mail claim: only the
// exact three-part form with two JSON objects gives a claim.
#include <gtest/gtest.h>

#include "platform/JsonWebToken.h"
#include "support/TokenFixtures.h"

namespace {

using platform::jwt::TokenFault;
using token_fixtures::base64Url;
using token_fixtures::token;

// A well-formed header for the cases that are about the payload, so that a refusal there can't
// come from the header. Its kid is read back at the end of the segment test.
constexpr const char* kHeader = R"({"alg":"RS256","kid":"k1"})";
constexpr const char* kPayload = R"({"sub":"001.abc","email":"kim@merova.example"})";

// Four letters carry three octets, so unpadded text ends in a group of two letters (one octet),
// three (two octets) or none. A single letter left over, as in "YWJjZ", holds six bits and can't
// make an octet, so the whole text is refused rather than cut short.
TEST(JsonWebToken, Base64UrlDecodesUnpaddedTextOnly) {
  struct Case {
    std::string text;
    // Empty text decodes to an empty string, which is a success; nullopt stands for refused text.
    // The comparison below keeps the two apart.
    std::optional<std::string> octets;
  } cases[] = {
      {"", std::string()},
      {"YQ", std::string("a")},
      {"YWI", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"-_8", std::string("\xfb\xff")},  // the two letters that differ from Base64
      {"+/8", std::nullopt},             // plain Base64's letters
      {"YQ==", std::nullopt},            // padding
      {"YWJjZ", std::nullopt},           // a length no encoder makes
      {"YW Jj", std::nullopt},
      {std::string("YW\0j", 4), std::nullopt},
      {"YWJj\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::jwt::decodeBase64Url(c.text), c.octets) << c.text;
  const std::string all = "\x00\x01\xfe\xff any octets \xe2\x80\xa8";
  EXPECT_EQ(platform::jwt::decodeBase64Url(base64Url(all)), all);
}

// Each case spoils one thing in an otherwise good token, so the fault names the check that caught
// it. An empty header shows the order: no text is valid Base64url, so it passes decoding and fails
// as HeaderNotObject. The signature is decoded too, though nothing verifies it, which is why
// "si+g" is refused.
TEST(JsonWebToken, OnlyThreeSegmentsWithTwoObjectsRead) {
  const std::string header = base64Url(kHeader), payload = base64Url(kPayload), signature = base64Url("sig");
  // Seventeen arrays inside the payload's object make eighteen levels of well-formed JSON, so
  // depth is the sole reason to refuse it.
  const std::string deep = std::string(17, '[') + std::string(17, ']');
  struct Case {
    const char* name;
    std::string token;
    // None is expected for just the first two cases, and the loop also uses it to decide whether
    // an e-mail claim must come out.
    TokenFault fault;
  } cases[] = {
      {"valid", header + "." + payload + "." + signature, TokenFault::None},
      {"empty signature, as with alg none", header + "." + payload + ".", TokenFault::None},
      {"two segments", header + "." + payload, TokenFault::NotThreeSegments},
      {"four segments", header + "." + payload + "." + signature + "." + signature, TokenFault::NotThreeSegments},
      {"one segment", header, TokenFault::NotThreeSegments},
      {"empty", "", TokenFault::NotThreeSegments},
      {"bad Base64url in the payload", header + "." + payload.substr(0, 4) + "*" + payload.substr(5) + "." + signature,
       TokenFault::BadBase64Url},
      {"padded payload", header + "." + base64Url("{}") + "==." + signature, TokenFault::BadBase64Url},
      {"bad Base64url in the signature", header + "." + payload + ".si+g", TokenFault::BadBase64Url},
      {"empty header", "." + payload + "." + signature, TokenFault::HeaderNotObject},
      {"header an array", token("[1]", kPayload), TokenFault::HeaderNotObject},
      {"payload not an object", token(kHeader, R"("kim@merova.example")"), TokenFault::PayloadNotObject},
      {"payload not JSON", token(kHeader, "{email:1}"), TokenFault::PayloadNotObject},
      {"payload invalid UTF-8", token(kHeader, "{\"email\":\"k\xffm\"}"), TokenFault::PayloadNotObject},
      {"payload nested past the cap", token(kHeader, "{\"a\":" + deep + "}"), TokenFault::PayloadNotObject},
      {"two objects in the payload", token(kHeader, "{}{}"), TokenFault::PayloadNotObject},
      {"over the size cap", token(kHeader, R"({"pad":")" + std::string(platform::jwt::kMaxTokenBytes, 'x') + "\"}"),
       TokenFault::TooLarge},
  };
  for (const auto& c : cases) {
    const auto reading = platform::jwt::readUnverified(c.token);
    EXPECT_EQ(reading.fault, c.fault) << c.name << ": " << platform::jwt::describe(reading.fault);
    // The good payload has a string e-mail, so a claim must be present exactly when the reading
    // has no fault. This keeps emailClaim from being laxer than readUnverified.
    EXPECT_EQ(platform::jwt::emailClaim(c.token).has_value(), c.fault == TokenFault::None) << c.name;
  }
  const auto good = platform::jwt::readUnverified(header + "." + payload + "." + signature);
  EXPECT_EQ(good.header.at("kid"), "k1");
  EXPECT_EQ(good.payload.at("sub"), "001.abc");
}

// The claim's name is matched with its case and at the top level of the payload, so "Email" and an
// e-mail inside another object give nothing. A value of another type is not converted to text.
TEST(JsonWebToken, TheEmailClaimIsAStringOrNothing) {
  struct Case {
    const char* payload;
    std::optional<std::string> email;
  } cases[] = {
      {R"({"email":"kim@merova.example"})", "kim@merova.example"},
      {R"({"email":"o'brien@merova.example","email_verified":"true"})", "o'brien@merova.example"},
      {R"({"sub":"001.abc"})", std::nullopt},
      {R"({"Email":"kim@merova.example"})", std::nullopt},
      {R"({"email":null})", std::nullopt},
      {R"({"email":12})", std::nullopt},
      {R"({"email":["kim@merova.example"]})", std::nullopt},
      {R"({"inner":{"email":"kim@merova.example"}})", std::nullopt},
  };
  // The header is good in each case, so the payload alone decides the result.
  for (const auto& c : cases) EXPECT_EQ(platform::jwt::emailClaim(token(kHeader, c.payload)), c.email) << c.payload;
}

}  // namespace
