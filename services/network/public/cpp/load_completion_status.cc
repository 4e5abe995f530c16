/*
 * Keeps the status's defaulted special members out of line.
 */
#include "services/network/public/cpp/load_completion_status.h"

namespace network {

LoadCompletionStatus::LoadCompletionStatus() = default;
// No move is declared, so moving a status copies it.
LoadCompletionStatus::LoadCompletionStatus(const LoadCompletionStatus&) =
    default;
LoadCompletionStatus& LoadCompletionStatus::operator=(
    const LoadCompletionStatus&) = default;
LoadCompletionStatus::~LoadCompletionStatus() = default;

}  // namespace network
