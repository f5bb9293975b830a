// How the catalogue writes its prices: dollars with cents and won, both
// grouped in thousands.
#include "Catalog.h"

#include <gtest/gtest.h>

namespace merova::store {
namespace {

TEST(Catalog, PricesAreGroupedInThousandsWhateverTheirLength) {
  struct Case {
    unsigned long long amount;
    const char* usd;  // the amount as cents
    const char* krw;  // the amount as won
  } cases[] = {
      {7, "$0.07", "7원"},
      {78, "$0.78", "78원"},
      {784, "$7.84", "784원"},
      {7840, "$78.40", "7,840원"},
      {12345, "$123.45", "12,345원"},
      {1234567, "$12,345.67", "1,234,567원"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(formatUsd(static_cast<unsigned>(c.amount)), c.usd);
    EXPECT_EQ(formatKrw(c.amount), c.krw);
  }
}

TEST(Catalog, AProductShowsItsDiscountedPriceInDollarsAndWon) {
  const Product* essence = findProduct("10003");  // $98.00 at 20% off
  ASSERT_NE(essence, nullptr);
  EXPECT_EQ(formatUsd(discountedCents(*essence)), "$78.40");
  EXPECT_EQ(formatKrw(wonFromCents(discountedCents(*essence))), "105,840원");
}

}  // namespace
}  // namespace merova::store
