#pragma once

#include "platform/CDDevice.h"
#include "platform/CDReaderProtocol.h"

#include <cstdint>
#include <memory>
#include <string>

// libcdio reads a disc image trusting what it says: a damaged one can make it write past its
// tables, free what it never took or fail an assertion, and a drive can keep it waiting. So the
// game's process never runs libcdio: a program of the engine's own, the disc reader, opens the
// image or the drive with libcdio in a process of its own and hands the game the disc's table and
// the frames of what plays, over a socket that is its standard input and output
// (platform/CDReaderProtocol.h). The image checks (platform/CDImage.h) run there, just before
// libcdio reads what they passed, and name what is wrong; what no check foresaw ends the reader,
// on a heap where libcdio's faults fault at once (platform/GuardedHeap.h), and costs the game its
// CD music, said in one line, never more.
//
// The game takes everything the reader says as outside input: each message bounded by its kind,
// the table checked, frames only as many as it has made room for. It never waits on the reader
// within a frame (a thread of the drive's takes what comes), gives it a time limit for each
// answer it owes (counted from when it first owes one; only what it owed meets it: the frames
// asked for, a read's end, the door), and judges it by its messages and its own end, never by the
// end of its socket, which a program the reader started may hold. A reader past its limit is
// killed with its process group, as is what is left of one that ends, and one that the drive
// closes (as the game ends, or exits) and does not end by itself at once.
//
// The program is found beside the running program: every game that plays CD music ships it there,
// as it ships the game program. Started with posix_spawn, never a fork of the game (whose Java VM
// runs threads of its own), in a process group of its own, in the game's current folder (libcdio
// finds the files of a table of contents from there), with its environment; it gets its socket
// and, going nowhere, its standard error, and no other file of the game's.

// The program's name.
constexpr const char* CDReaderProgram = "discreader";
// How long the reader may take over an answer the game waits for: the table once it has started,
// the frames it has been given room for, the door; from when it first owes one, however often the
// game asks for more meanwhile. Opening an image takes it some milliseconds, a drive's disc a few
// seconds to spin up; the rest is room for a loaded machine.
constexpr uint32_t CDReaderAnswerMilliseconds = 10000;

// The program's side, its whole run:
//   discreader --serve [--] [SOURCE]: serves the game over its standard input and output: the
//     image (by its extension: ".cue" or its ".bin", ".toc", ".nrg") or drive named, or the first
//     drive libcdio finds;
//   discreader [--] SOURCE: says on standard output what libcdio makes of the image or drive;
//   discreader --help.
// Exit code 0 when it ended as it should (the game's side gone, or what it said said), 1 when, run
// by hand, the disc is refused or no drive is found, 2 for a wrong command line, 3 when the game's
// side said what it cannot read.
[[noreturn]] void RunCDReader(int argc, const char* const* argv);

// Test seam: the program to run in place of the one beside the running program ("" puts that back),
// the time it is given for its first word on the disc, and for each answer it owes after that.
void UseCDReaderProgram(const std::string& program, uint32_t openingMilliseconds = CDReaderAnswerMilliseconds,
                        uint32_t answerMilliseconds = CDReaderAnswerMilliseconds);

// Test seam of the game's side (the fuzz target of what it reads from the reader): a reader of no
// program, whose answers are given by hand and whose commands go nowhere.
class CCDReaderLink;
std::shared_ptr<CCDReaderLink> MakeCDReaderLinkForTests();
// Takes the bytes as if the reader had sent them.
void FeedCDReaderLink(CCDReaderLink& link, const uint8_t* bytes, size_t count);
// Ends the reader as if it had ended with that exit code.
void EndCDReaderLink(CCDReaderLink& link, int exitCode);
// The drive over such a link, once its answers hold the table (it does not wait for them); null,
// with the reason, as CCDDevice::Open.
std::unique_ptr<CCDDevice> OpenCDReaderLinkDrive(std::shared_ptr<CCDReaderLink> link, const std::string& name,
                                                 std::string& error);
