// The client runner. Until the launcher exists it only proves the build.
#include <cstdio>
int main() {
  std::puts("client: headless engine not built yet");
  return 0;
}
