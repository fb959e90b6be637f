// How long a replicated field takes from the server's Java to the client's: two runs of the
// program Pinwheel on this machine at 60 frames a second, a dedicated server that stamps a
// replicated object once a frame and a client whose Java notes each stamp in the frame that took
// it in, both with the monotonic clock the two processes share. Built, not run by the tests:
//   build/tests/app/app_net_latency_benchmark [runs, default 3]
// It prints, per run and over all runs, the distribution of the delays against one frame.
#include "app/GameEntry.h"
#include "platform/NetSocket.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "NetTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr double FrameMs = 1000.0 / 60.0;

// "word stamp nanoseconds" lines of a run's output, by stamp.
std::map<int64_t, int64_t> Stamps(const std::string& output, const std::string& word)
{
    std::map<int64_t, int64_t> stamps;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string first;
        int64_t stamp = 0;
        int64_t nanoseconds = 0;
        if (fields >> first >> stamp >> nanoseconds && first == word)
            stamps.emplace(stamp, nanoseconds);
    }
    return stamps;
}

double Percentile(const std::vector<double>& sorted, double fraction)
{
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())))];
}

void PrintDistribution(const char* sName, std::vector<double> delays, size_t iSet)
{
    std::sort(delays.begin(), delays.end());
    double sum = 0.0;
    for (double delay : delays)
        sum += delay;
    const size_t withinFrame = size_t(std::count_if(delays.begin(), delays.end(), [](double d) { return d <= FrameMs; }));
    std::printf("%-8s seen %5zu of %5zu  min %6.2f  median %6.2f  mean %6.2f  p90 %6.2f  p99 %6.2f  max %6.2f ms"
                "  within a frame %5.1f%%\n",
                sName, delays.size(), iSet, delays.empty() ? 0.0 : delays.front(), Percentile(delays, 0.5),
                delays.empty() ? 0.0 : sum / double(delays.size()), Percentile(delays, 0.9), Percentile(delays, 0.99),
                delays.empty() ? 0.0 : delays.back(),
                delays.empty() ? 0.0 : 100.0 * double(withinFrame) / double(delays.size()));
    std::fflush(stdout);
}

// One run: the delays of the stamps the client saw, in milliseconds; iSet the stamps set.
bool RunPair(std::vector<double>& delays, size_t& iSet)
{
    CTestFolder folder;
    const SNetPairFolders pair(folder, "NetBeaconServerGame", "NetBeaconClientGame", {"NetBeaconArena", "NetBeacon"});
    CRawPeer report("127.0.0.1");
    const std::vector<std::string> echo = {std::string(ConsoleEchoVariable) + "=1"};

    SProgramRun server;
    SProgramRun client;
    fs::current_path(pair.m_sServerFolder);
    std::thread serverThread([&] {
        server = RunProgramCollecting(pair.m_sServerProgram, pair.ServerArguments(report.Address().GetPort()), echo,
                                      100'000);
    });
    const bool bReady = report.Receive(60'000).has_value();
    if (bReady)
    {
        fs::current_path(pair.m_sClientFolder);
        client = RunProgramCollecting(pair.m_sClientProgram,
                                      {pair.m_sHost, std::to_string(pair.m_iGamePort), std::to_string(pair.m_iCommPort)},
                                      echo, 100'000);
    }
    serverThread.join();
    fs::current_path(folder.Path());
    if (!bReady)
    {
        std::fprintf(stderr, "the server never said it was ready:\n%s%s", server.m_sOutput.c_str(),
                     server.m_sErrors.c_str());
        return false;
    }
    const std::map<int64_t, int64_t> set = Stamps(server.m_sOutput, "set");
    const std::map<int64_t, int64_t> seen = Stamps(client.m_sOutput, "saw");
    iSet = set.size();
    for (const auto& [stamp, at] : seen)
        if (auto found = set.find(stamp); found != set.end())
            delays.push_back(double(at - found->second) / 1e6);
    if (seen.empty())
        std::fprintf(stderr, "the client saw nothing:\n%s%s\nthe server:\n%s%s", client.m_sOutput.c_str(),
                     client.m_sErrors.c_str(), server.m_sOutput.c_str(), server.m_sErrors.c_str());
    return !seen.empty();
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("a replicated field from the server's Java to the client's, two processes at 60 frames a second"
                " (a frame is %.2f ms)\n",
                FrameMs);
    std::vector<double> all;
    size_t allSet = 0;
    for (int run = 0; run < runs; ++run)
    {
        std::vector<double> delays;
        size_t set = 0;
        if (!RunPair(delays, set))
            return 1;
        char name[16];
        std::snprintf(name, sizeof name, "run %d", run + 1);
        PrintDistribution(name, delays, set);
        all.insert(all.end(), delays.begin(), delays.end());
        allSet += set;
    }
    PrintDistribution("all", all, allSet);
    return 0;
}
