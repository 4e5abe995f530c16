/*
 * Translates protobuf case numbers into one shared range of handler types by searching two small
 * tables: dock cases take 1 to 4 and vendor cases 5 to 19, so the two never collide.
 */
#include "iot_services/usb_dock/link/request_type.h"

#include <array>
#include <cstddef>
#include <utility>

namespace ondrel {
namespace {

using Mapping = std::pair<int, RequestType>;

// Each pair is {case, type}: case 5 gives type 2.
constexpr std::array<Mapping, 4> kDockRequestTypes = {
    {{4, 1}, {5, 2}, {6, 3}, {7, 4}}};

// The type is the case plus 4, so case 12 gives 16.
constexpr std::array<Mapping, 15> kDovrelDockRequestTypes = {
    {{1, 5},
     {2, 6},
     {3, 7},
     {4, 8},
     {5, 9},
     {6, 10},
     {7, 11},
     {8, 12},
     {9, 13},
     {10, 14},
     {11, 15},
     {12, 16},
     {13, 17},
     {14, 18},
     {15, 19}}};

template <size_t N>
RequestType Find(const std::array<Mapping, N>& table, int request_case) {
  for (const Mapping& mapping : table) {
    if (mapping.first == request_case) return mapping.second;
  }
  return 0;
}

}  // namespace

RequestType RequestTypeFromDockRequest(int request_case) {
  return Find(kDockRequestTypes, request_case);
}

RequestType RequestTypeFromDovrelDockRequest(int request_case) {
  return Find(kDovrelDockRequestTypes, request_case);
}

}  // namespace ondrel
