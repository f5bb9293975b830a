#pragma once

#include "Catalog.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace merova::store {

inline constexpr std::string_view kHomePath = "/estore/kr/ko";

std::string productPath(const Product& product);

// `consent` is how the push-consent popup is answered: "ask", "agree" or "disagree".
std::string homePage(std::span<const Product> products, const std::optional<std::string>& autoNavigate,
                     std::string_view consent = "ask");
std::string productPage(const Product& product, std::string_view consent = "ask");
// The popup with `pushConfirmPopupCall()`, answered as `consent` says.
std::string consentPopup(std::string_view consent);
std::string logoutPage();
std::string notFoundPage();
// Plain store-styled page for other errors (405, 413, ...).
std::string errorPage(unsigned status, std::string_view message);

std::string escapeHtml(std::string_view text);
// A JavaScript string literal that is safe inside an inline <script>.
std::string scriptStringLiteral(std::string_view text);

}  // namespace merova::store
