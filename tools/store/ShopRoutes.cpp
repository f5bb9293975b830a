/*
 * Binds the shop's paths to handlers that build HTML pages, answering 404 with the not-found page
 * for an unknown product or an unusable hop number. The home and product handlers hold `settings`
 * by reference, so it must outlive the router, and a changed setting shows on the next request.
 */
#include "ShopRoutes.h"

#include <optional>
#include <string>

#include "Catalog.h"
#include "Pages.h"

namespace merova::store {

void addShopRoutes(Router& router, const Settings& settings) {
  const std::string home(kHomePath);

  router.add("GET", home,
             [&settings](const Request&) {
               return htmlResponse(200, homePage(catalog(), settings.autoNavigate, settings.pushConsent));
             });

  router.add("GET", home + "/product/{id}", [&settings](const Request& request) {
    const Product* product = findProduct(request.params.at("id"));
    if (product == nullptr) return htmlResponse(404, notFoundPage());
    return htmlResponse(200, productPage(*product, settings.pushConsent));
  });

  router.add("GET", home + "/hop/{n}/{last}", [](const Request& request) {
    const auto number = [](const std::string& text) -> std::optional<unsigned> {
      // Five digits at most, so the largest value is 99999 and stoul can neither throw nor lose
      // anything in the cast. "0" and "007" are accepted.
      if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
      return static_cast<unsigned>(std::stoul(text));
    };
    const auto hop = number(request.params.at("n")), last = number(request.params.at("last"));
    if (!hop || !last) return htmlResponse(404, notFoundPage());
    return htmlResponse(200, hopPage(*hop, *last));
  });

  router.add("GET", home + "/logout", [](const Request&) { return htmlResponse(200, logoutPage()); });
}

}  // namespace merova::store
