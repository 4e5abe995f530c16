// The completion of a network operation that returned ERR_IO_PENDING: runs
// once with the final result.

#ifndef NET_BASE_COMPLETION_ONCE_CALLBACK_H_
#define NET_BASE_COMPLETION_ONCE_CALLBACK_H_

#include "base/functional/callback.h"

namespace net {

using CompletionOnceCallback = base::OnceCallback<void(int)>;

}  // namespace net

#endif  // NET_BASE_COMPLETION_ONCE_CALLBACK_H_
