// The disc reader: reads a CD drive or disc image with libcdio for the game, in a process of its
// own, on a heap where libcdio's faults fault at once.
#include "platform/CDReader.h"

int main(int argc, char** argv)
{
    RunCDReader(argc, argv);
}
