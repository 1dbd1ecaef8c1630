// zelk-render: drives the ZELK plug-in object from the command line.
#include <cstdio>
#include <cstring>

namespace {
void usage(FILE* out) {
  std::fprintf(out,
               "usage: zelk-render [--help]\n"
               "\n"
               "Renders with the ZELK FM synthesizer without a host.\n"
               "  --help   show this text\n");
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  usage(stderr);
  return 2;
}
