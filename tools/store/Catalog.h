#pragma once

#include <span>
#include <string>
#include <string_view>

namespace merova::store {

struct Product {
  std::string id;
  std::string brand;
  std::string name;         // Korean display name
  std::string category;     // Korean category label
  std::string description;  // Korean, one or two sentences
  unsigned usdCents;        // duty-free price
  unsigned discountPercent;
  std::string swatch;  // CSS colour standing in for a product photo
};

// The demo catalogue, in display order.
std::span<const Product> catalog();

const Product* findProduct(std::string_view id);

// Demo exchange rate the shop uses to show won next to dollars.
constexpr unsigned kWonPerDollar = 1350;

unsigned discountedCents(const Product& product);

// Rounded to 10 won, as duty-free shops display it.
unsigned long long wonFromCents(unsigned cents);

std::string formatUsd(unsigned cents);          // "$1,234.50"
std::string formatKrw(unsigned long long won);  // "1,666,570원"

}  // namespace merova::store
