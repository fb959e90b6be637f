#pragma once

// The drive the CD devices of CDDevice.cpp and CDReaderDisc.cpp share: a table of tracks and a range
// that plays by the engine's clock, with the door, the disc and the pause as a drive keeps them.
// Each form says whether it holds a disc, takes in what changed (Refresh) and makes the sound
// follow (OnStart, OnHalt).
#include "platform/CDDevice.h"
#include "platform/CDImage.h"
#include "platform/Clock.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class CClockedDisc : public CCDDevice
{
public:
    // Discs begin with two seconds before their first track.
    static constexpr uint32_t LeadIn = 2 * FramesPerSecond;

    bool GetMode(ECDMode& mode) override
    {
        Settle();
        if (m_bDoorOpen)
            mode = ECDMode::Open;
        else if (!HasDisc())
            mode = ECDMode::Other;
        else if (m_bPlaying)
            mode = ECDMode::Playing;
        else if (m_bPaused)
            mode = ECDMode::Paused;
        else
            mode = ECDMode::Stopped;
        return true;
    }

    bool IsDiscPresent(bool& present) override
    {
        Refresh();
        present = !m_bDoorOpen && HasDisc();
        return true;
    }

    bool GetTrackCount(int32_t& count) override
    {
        if (!Refuse())
            return false;
        count = int32_t(m_auLength.size());
        return true;
    }

    bool GetTrack(int32_t track, uint32_t& start, uint32_t& length) override
    {
        if (!Refuse())
            return false;
        if (track < 1 || size_t(track) > m_auLength.size())
            return Fail("there is no track " + std::to_string(track) + " on the disc");
        start = m_auStart[size_t(track) - 1];
        length = m_auLength[size_t(track) - 1];
        return true;
    }

    bool GetPosition(uint32_t& position) override
    {
        Settle();
        position = m_bPlaying ? PlayingPosition() : m_uPosition;
        return true;
    }

    bool GetDiscLength(uint32_t& length) override
    {
        if (!Refuse())
            return false;
        length = DiscEnd();
        return true;
    }

    bool Play(uint32_t from, uint32_t to) override
    {
        if (!Refuse())
            return false;
        if (from > to || to > DiscEnd())
            return Fail("the range to play lies outside the disc");
        m_uFrom = from;
        m_uTo = to;
        m_uPosition = from;
        m_bPaused = false;
        Start(from, to);
        return true;
    }

    bool Stop() override
    {
        Halt();
        return true;
    }

    bool Pause() override
    {
        Settle();
        if (m_bPlaying)
        {
            m_uPosition = PlayingPosition();
            m_bPlaying = false;
            m_bStarting = false;
            m_bPaused = true;
            OnHalt(false);
        }
        return true;
    }

    bool Resume() override
    {
        Settle();
        if (m_bPlaying || m_uPosition >= m_uTo || m_bDoorOpen)
            return true;
        m_uFrom = m_uPosition;
        m_bPaused = false;
        Start(m_uFrom, m_uTo);
        return true;
    }

    // Asked every frame: no more than the reader's state is looked at (a device is not asked).
    bool IsStarting() override
    {
        BeginIfSounding();
        return m_bPlaying && m_bStarting;
    }

    bool OpenDoor() override
    {
        Halt();
        m_bDoorOpen = true;
        return true;
    }

    bool CloseDoor() override
    {
        m_bDoorOpen = false;
        return true;
    }

    bool SetChannel(int32_t channel, bool on) override
    {
        if (channel < 0 || channel > 1)
            return Fail("there is no channel " + std::to_string(channel));
        m_abChannels[channel] = on;
        return true;
    }

protected:
    // Track starts follow one another from the lead-in.
    void SetLengths(const std::vector<uint32_t>& lengths)
    {
        std::vector<uint32_t> starts(lengths.size());
        uint32_t start = LeadIn;
        for (size_t i = 0; i < lengths.size(); ++i)
        {
            starts[i] = start;
            start += lengths[i];
        }
        SetTracks(std::move(starts), lengths, start);
    }

    // A disc's own table: where each track starts, how long it is, where the disc ends.
    void SetTracks(std::vector<uint32_t> starts, std::vector<uint32_t> lengths, uint32_t end)
    {
        m_auStart = std::move(starts);
        m_auLength = std::move(lengths);
        m_uDiscEnd = end;
    }

    uint32_t DiscEnd() const { return m_uDiscEnd; }

    bool Fail(const std::string& reason)
    {
        m_sError = reason;
        return false;
    }

    // A drive whose door is open or that holds no disc refuses disc commands.
    bool Refuse()
    {
        Refresh();
        if (m_bDoorOpen)
            return Fail("the drive's door is open");
        if (!HasDisc())
            return Fail("there is no disc in the drive");
        return true;
    }

    // A range that starts in a data track plays no sound and is refused (audio: whether each track
    // is of sound).
    bool RefuseDataTrack(uint32_t from, const std::vector<bool>& audio)
    {
        for (size_t track = m_auStart.size(); track-- > 0;)
            if (m_auStart[track] <= from)
            {
                if (!audio[track])
                    return Fail("track " + std::to_string(track + 1) + " is a data track, which plays no sound");
                break;
            }
        return true;
    }

    // The drive stops where it is.
    void Halt()
    {
        Settle();
        if (m_bPlaying)
            m_uPosition = PlayingPosition();
        m_bPlaying = false;
        m_bPaused = false;
        m_bStarting = false;
        OnHalt(false);
    }

    // A range whose sound has begun starts its time; one that has played to its end stops the
    // drive.
    void Settle()
    {
        Refresh();
        BeginIfSounding();
        if (m_bPlaying && PlayingPosition() >= m_uTo)
        {
            m_bPlaying = false;
            m_bStarting = false;
            m_uPosition = m_uTo;
            OnHalt(true);
        }
    }

    // Frames of the range played by now: 0 unless it plays and its time runs.
    uint32_t PlayedFrames()
    {
        Settle();
        return m_bPlaying && !m_bStarting ? PlayingPosition() - m_uFrom : 0;
    }

    uint32_t PlayingPosition() const
    {
        if (m_bStarting)
            return m_uFrom;
        const uint64_t elapsed = uint32_t(CClock::TickCount() - m_uStartTick);
        return uint32_t(std::min<uint64_t>(m_uFrom + elapsed * FramesPerSecond / 1000, m_uTo));
    }

    virtual bool HasDisc() const = 0;
    // Whether the sound of the range asked that long ago (ms) has begun: a drive that reads ahead
    // begins once it has read enough.
    virtual bool HasSoundBegun(uint32_t /*sinceAsked*/) { return true; }
    // Before every call: a scripted drive takes what its script changed meanwhile.
    virtual void Refresh() {}
    // The range starts playing, or stops or pauses (reachedEnd: it has played to its end): the
    // drive's sound follows.
    virtual void OnStart(uint32_t, uint32_t) {}
    virtual void OnHalt(bool /*reachedEnd*/) {}

    std::vector<uint32_t> m_auStart;
    std::vector<uint32_t> m_auLength;
    uint32_t m_uDiscEnd = LeadIn;
    bool m_bDoorOpen = false;
    bool m_abChannels[2] = {true, true};

private:
    // The range plays from when its sound begins, which may be now.
    void Start(uint32_t from, uint32_t to)
    {
        m_uAskTick = CClock::TickCount();
        m_bPlaying = true;
        m_bStarting = true;
        OnStart(from, to);
        BeginIfSounding();
    }

    void BeginIfSounding()
    {
        if (!m_bPlaying || !m_bStarting)
            return;
        const uint32_t now = CClock::TickCount();
        if (!HasSoundBegun(now - m_uAskTick))
            return;
        m_uStartTick = now;
        m_bStarting = false;
    }

    bool m_bPlaying = false;
    bool m_bStarting = false;  // playing, but its sound has not begun: the time stands
    bool m_bPaused = false;
    uint32_t m_uFrom = 0;
    uint32_t m_uTo = 0;
    uint32_t m_uPosition = 0;
    uint32_t m_uStartTick = 0;
    uint32_t m_uAskTick = 0;
};

// A drive the disc reader reads (platform/CDReader.h): a disc image of that kind, checked there
// first, or (ECDImageKind::None) the device at path, the first drive found when path is empty. Its
// sound is the engine's to play (GetAudio). null, with the reason, when there is none.
std::unique_ptr<CCDDevice> OpenReaderDrive(const std::string& path, ECDImageKind kind, std::string& error);

// Test seam: what Open makes the drives it would have the disc reader read with, in place of
// OpenReaderDrive, until it is taken away (null): a benchmark's drive read in its own process.
using FCDDriveMaker = std::unique_ptr<CCDDevice> (*)(const std::string& path, ECDImageKind kind, std::string& error);
void UseCDDriveMaker(FCDDriveMaker maker);
