// Compiles the generated headers of the real database and of the fixture
// databases with the product warnings, and checks at compile time what their
// users rely on. The fixture tables come with it for codegen_fixture_test.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "fixture_enum_16bit_e2e_database.h"
#include "fixture_enum_16bit_signal_groups.h"
#include "fixture_last_bit_e2e_database.h"
#include "fixture_last_bit_signal_groups.h"
#include "fixture_odd_u64_e2e_database.h"
#include "fixture_odd_u64_signal_groups.h"
#include "initialfrontsideradarlefthal_e2e_database.h"
#include "initialfrontsideradarlefthal_signal_groups.h"

namespace {

namespace types = initialfrontsideradarlefthal::types;

// Every detection record has traits with five slots and detection numbers 5 * group on.
template <std::size_t... G>
constexpr bool DetectionTraitsComplete(std::index_sequence<G...>) {
    return (
        (types::DetectionGroupTraits<
             std::tuple_element_t<G, types::DetectionRecords>>::kFirstDetectionNumber == 5 * G &&
         std::tuple_size_v<
             std::remove_const_t<decltype(types::DetectionGroupTraits<std::tuple_element_t<
                                              G, types::DetectionRecords>>::kSlots)>> == 5) &&
        ...);
}
static_assert(DetectionTraitsComplete(std::make_index_sequence<40>{}));

static_assert(std::is_same_v<decltype(fixture_odd_u64::types::OddStamp::odd_stamp_time_stamp),
                             std::uint64_t>);
static_assert(std::is_same_v<std::underlying_type_t<fixture_enum_16bit::types::WideEnumReasonEnum>,
                             std::int16_t>);
static_assert(std::is_same_v<std::underlying_type_t<fixture_enum_16bit::types::WideEnumStateEnum>,
                             std::int8_t>);
static_assert(std::is_same_v<decltype(fixture_last_bit::types::Edge2To3::edge2to3angle1), double>);

}  // namespace
