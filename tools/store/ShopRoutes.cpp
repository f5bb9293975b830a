/*
 * Registers the shop's home, product and logout pages; the first two read the settings on each
 * request, so a change shows on the next load. The handlers hold a reference, so the settings must
 * outlive the router.
 */
#include "ShopRoutes.h"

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
    // at() cannot throw here, as the router fills in "id" whenever this pattern matches.
    const Product* product = findProduct(request.params.at("id"));
    if (product == nullptr) return htmlResponse(404, notFoundPage());
    return htmlResponse(200, productPage(*product, settings.pushConsent));
  });

  router.add("GET", home + "/logout", [](const Request&) { return htmlResponse(200, logoutPage()); });
}

}  // namespace merova::store
