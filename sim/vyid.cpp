// Stand-in for the batch system's identification command: "vyid -V" prints the
// version banner that the daemon reads its batch version from.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "-V") == 0) {
        fprintf(stderr,
                "VYR Stand-in 10.1.0.0, Dec 14 2026\nCopyright stand-in for tests.\n"
                "binary type: linux-x86_64, VYR 10.1.0.0\n");
        return 0;
    }
    printf("My cluster name is %s\nMy master name is %s\n", "wkcluster", "localhost");
    return 0;
}
