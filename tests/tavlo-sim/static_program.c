/* A statically linked program, which the simulator cannot follow into its process: it
   creates the file named by its last argument (a script's interpreter is given the
   script first), so that a test sees whether it ran. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    int fd = open(argv[argc - 1], O_WRONLY | O_CREAT, 0644);
    return fd < 0 ? 1 : close(fd);
}
