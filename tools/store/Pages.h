#pragma once

#include "Catalog.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace merova::store {

inline constexpr std::string_view kHomePath = "/estore/kr/ko";
inline constexpr std::string_view kLoginPath = "/estore/kr/ko/member/login";

std::string productPath(const Product& product);

// A page in the store's frame: its header (with the login link), `main`, the
// bottom navigation with `activeNav` marked, a note the page shows with
// showNote(text), the push-consent popup answered as `consent` says, then `script`.
std::string storePage(std::string_view title, std::string_view activeNav, const std::string& main,
                      const std::string& script = {}, std::optional<std::string_view> consent = std::nullopt);

// `consent` is how the push-consent popup is answered: "ask", "agree" or "disagree".
std::string homePage(std::span<const Product> products, const std::optional<std::string>& autoNavigate,
                     std::string_view consent = "ask");
std::string productPage(const Product& product, std::string_view consent = "ask");
// The popup with `pushConfirmPopupCall()`, answered as `consent` says.
std::string consentPopup(std::string_view consent);
std::string logoutPage();
std::string notFoundPage();
// Page `hop` of a chain that navigates on by itself to `hop + 1` until `last`
// (for the navigation benchmark: many pages in a row, each a new history entry).
std::string hopPage(unsigned hop, unsigned last);
// Plain store-styled page for other errors (405, 413, ...).
std::string errorPage(unsigned status, std::string_view message);

std::string escapeHtml(std::string_view text);
// A JavaScript string literal that is safe inside an inline <script>.
std::string scriptStringLiteral(std::string_view text);

}  // namespace merova::store
