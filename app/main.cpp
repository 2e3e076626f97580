#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("terval-update %s\n", TERVAL_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("Usage: terval-update [--help] [--version]\n");
      return 0;
    }
  }
  std::fprintf(stderr, "terval-update: nothing to run yet\n");
  return 2;
}
