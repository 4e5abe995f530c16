// A connected pair of non-blocking Unix stream sockets for tests that need
// real descriptor readiness. Closed on destruction.

#ifndef BASE_TEST_TEST_SOCKET_PAIR_H_
#define BASE_TEST_TEST_SOCKET_PAIR_H_

namespace base::test {

class TestSocketPair {
 public:
  TestSocketPair();
  TestSocketPair(const TestSocketPair&) = delete;
  TestSocketPair& operator=(const TestSocketPair&) = delete;
  ~TestSocketPair();

  int a() const { return a_; }
  int b() const { return b_; }
  // Writes one byte to |fd|; false on failure.
  static bool WriteByte(int fd);
  // Reads everything |fd| has now.
  static void Drain(int fd);

 private:
  int a_ = -1;
  int b_ = -1;
};

}  // namespace base::test

#endif  // BASE_TEST_TEST_SOCKET_PAIR_H_
