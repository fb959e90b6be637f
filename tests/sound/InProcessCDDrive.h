#pragma once

#include "platform/CDClockedDisc.h"

#include <memory>
#include <string>

// A disc image read with libcdio in the calling process, as the game read it before the disc
// reader took libcdio out of it: opened once, each range read through cdio-paranoia by a thread of
// its own that opens the image again. For the play benchmark's comparison alone; the game never
// links libcdio. Made through UseCDDriveMaker.
std::unique_ptr<CCDDevice> OpenInProcessCDDrive(const std::string& path, ECDImageKind kind, std::string& error);
