// The disc image check: opens an image as the game's CD drive does, in a process of its own.
#include "platform/CDImageCheck.h"

int main(int argc, char** argv)
{
    RunCDImageCheck(argc, argv);
}
