/*
 * Holds a fixed product table and the integer arithmetic and formatting that turn its cent prices
 * into displayed dollars and won. A price passes from discountedCents to wonFromCents, and each
 * amount then goes through its formatter.
 */
#include "Catalog.h"

#include <algorithm>
#include <array>

namespace merova::store {

namespace {

// Prices are whole US cents, so 12800 is $128.00.
const std::array<Product, 6> kProducts{{
    {"10001", "LUMIERE DE SEL", "어드밴스드 리페어 세럼 50ml", "스킨케어",
     "밤사이 피부 장벽을 채워 주는 베스트셀러 세럼입니다.", 12800, 15, "#d9c8b4"},
    {"10002", "NORD ATELIER", "우드 앤 씨솔트 코롱 100ml", "향수",
     "시원한 바다 내음과 따뜻한 우디 향이 어우러진 코롱입니다.", 16500, 10, "#9fb8c8"},
    {"10003", "HANBIT", "윤빛 퍼스트 에센스 90ml", "스킨케어", "한방 성분으로 피부 결을 정돈하는 첫 단계 에센스입니다.",
     9800, 20, "#e7c27d"},
    {"10004", "GLEN ARDAN", "18년 싱글 몰트 위스키 700ml", "주류",
     "셰리 캐스크에서 숙성한 부드러운 싱글 몰트입니다. 만 19세 이상 구매 가능합니다.", 14200, 0, "#b07a3c"},
    {"10005", "SOLENNE", "클래식 오버사이즈 선글라스", "패션",
     "자외선을 차단하는 편광 렌즈와 가벼운 아세테이트 프레임.", 23000, 25, "#3d3d3d"},
    {"10006", "MAISON KORU", "레더 카드 지갑", "패션", "이탈리아산 카프 스킨으로 만든 슬림 카드 지갑입니다.", 31000, 5,
     "#7a4b5a"},
}};

std::string groupThousands(unsigned long long value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma wherever a whole group of three digits is left to write.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

std::span<const Product> catalog() { return kProducts; }

// The pointer refers into the static table and stays valid for the whole run; an unknown id gives
// nullptr.
const Product* findProduct(std::string_view id) {
  auto it = std::find_if(kProducts.begin(), kProducts.end(), [&](const Product& p) { return p.id == id; });
  return it == kProducts.end() ? nullptr : &*it;
}

// Adding 50 before dividing rounds half a cent up: 12800 at 15% off is (12800 * 85 + 50) / 100 =
// 10880. The percentage must not exceed 100, or the unsigned subtraction wraps.
unsigned discountedCents(const Product& product) {
  const unsigned long long kept = 100ULL - product.discountPercent;
  return static_cast<unsigned>((product.usdCents * kept + 50) / 100);
}

// Rounds twice, to whole won and then to tens: 17250 cents give 232875 won, shown as 232880.
unsigned long long wonFromCents(unsigned cents) {
  const unsigned long long won = (static_cast<unsigned long long>(cents) * kWonPerDollar + 50) / 100;
  return (won + 5) / 10 * 10;
}

std::string formatUsd(unsigned cents) {
  std::string fraction = std::to_string(cents % 100);
  // Pads to two digits, so 1205 cents read $12.05 and not $12.5.
  if (fraction.size() < 2) fraction.insert(0, "0");
  return "$" + groupThousands(cents / 100) + "." + fraction;
}

std::string formatKrw(unsigned long long won) { return groupThousands(won) + "원"; }

}  // namespace merova::store
