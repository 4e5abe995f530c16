// Test helper: a response callback that keeps its one value and then ends
// the wait, e.g.
//   remote->GetUsage(StoreAndRun<const std::string&>(&usage,
//                                                    loop.QuitClosure()));
#ifndef MOJO_TEST_STORE_AND_RUN_H_
#define MOJO_TEST_STORE_AND_RUN_H_

#include <type_traits>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"

namespace mojo::test {

// |Arg| is the callback's parameter type as the interface declares it.
template <typename Arg>
base::OnceCallback<void(Arg)> StoreAndRun(std::remove_cvref_t<Arg>* out,
                                          base::OnceClosure done) {
  return base::BindOnce(
      [](std::remove_cvref_t<Arg>* out, base::OnceClosure done, Arg value) {
        *out = std::move(value);
        std::move(done).Run();
      },
      out, std::move(done));
}

}  // namespace mojo::test

#endif  // MOJO_TEST_STORE_AND_RUN_H_
