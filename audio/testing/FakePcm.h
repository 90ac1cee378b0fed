// A PCM channel in memory for the audio engine's tests: it answers with
// configured values and records what the driver asked and wrote.
#pragma once

#include "platform/PcmOutput.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace melto::test
{

// Holds the channel's writes while closed, as a full device holds a blocking
// write until it has room; a test sees when a writer is waiting inside.
class WriteGate
{
public:
    static WriteGate& get()
    {
        static WriteGate gate;
        return gate;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = false;
        }
        m_changed.notify_all();
    }
    // True once a write waits at the closed gate (false after the limit).
    bool waitForWriter(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_waiting > 0; });
    }
    bool isHolding()
    {
        std::lock_guard lock(m_mutex);
        return m_closed && m_waiting > 0;
    }
    // Runs the call on a thread of its own while a write waits at the closed
    // gate: true when it returned with the write still held. Then opens the
    // gate and joins the call's thread. (The limit only keeps a failing run
    // from hanging.)
    bool returnsWhileHeld(const std::function<void()>& call)
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool returned = false;
        std::thread caller(
            [&]
            {
                call();
                {
                    std::lock_guard lock(mutex);
                    returned = true;
                }
                changed.notify_all();
            });
        bool held = false;
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return returned; });
            held = returned && isHolding();
        }
        open();
        caller.join();
        return held;
    }
    // Called by every write of the channel.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        if (!m_closed)
            return;
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_closed; });
        --m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_waiting = 0;
};

struct FakePcm
{
    // What the channel offers.
    int openResult = 0;
    unsigned rates = nl::platform::kPcmRate32000;
    int minRate = 0;
    int maxRate = 0;
    int fragmentSize = 4096;
    int fragments = 2;
    int setupResult = 0;
    int status = nl::platform::kPcmStatusRunning;
    // Writes from this call number on (counted from 1) accept half a fragment, once.
    int shortWriteAt = 0;

    // What the driver did.
    nl::platform::PcmChannelParams params;
    int opens = 0;
    int prepares = 0;
    int writes = 0;
    int pauses = 0;
    int resumes = 0;
    int closes = 0;
    std::vector<short> written;
    std::vector<int> writeSizes;

    static FakePcm& get()
    {
        static FakePcm fake;
        return fake;
    }
    static void reset() { get() = FakePcm{}; }
    static const nl::platform::PcmApi& api();
    // The rate a device of this configuration grants.
    int grantedRate() const { return params.rate > 0 ? params.rate : (maxRate > 0 ? maxRate : 0); }
};

inline nl::platform::PcmDevice* fakeHandle()
{
    static char device;
    return reinterpret_cast<nl::platform::PcmDevice*>(&device);
}

inline const nl::platform::PcmApi& FakePcm::api()
{
    using namespace nl::platform;
    static const PcmApi table{
        [](PcmDevice** device, int* card, int* number, int)
        {
            ++get().opens;
            *device = fakeHandle();
            *card = 0;
            *number = 0;
            return get().openResult;
        },
        [](PcmDevice*, PcmChannelInfo* info)
        {
            info->rates = get().rates;
            info->minRate = get().minRate;
            info->maxRate = get().maxRate;
            info->maxVoices = 2;
            info->minFragmentSize = get().fragmentSize;
            return 0;
        },
        [](PcmDevice*, PcmChannelParams* params)
        {
            get().params = *params;
            return 0;
        },
        [](PcmDevice*, int)
        {
            ++get().prepares;
            return 0;
        },
        [](PcmDevice*, PcmChannelSetup* setup)
        {
            setup->rate = get().grantedRate();
            setup->fragmentSize = get().fragmentSize;
            setup->fragments = get().fragments;
            return get().setupResult;
        },
        [](PcmDevice*, const void* data, int bytes)
        {
            WriteGate::get().pass();
            FakePcm& fake = get();
            ++fake.writes;
            int taken = bytes;
            if (fake.shortWriteAt > 0 && fake.writes == fake.shortWriteAt)
                taken = bytes / 2;
            const auto* samples = static_cast<const short*>(data);
            fake.written.insert(fake.written.end(), samples, samples + taken / 2);
            fake.writeSizes.push_back(taken);
            return taken;
        },
        [](PcmDevice*, PcmChannelStatus* status)
        {
            status->status = get().status;
            return 0;
        },
        [](PcmDevice*)
        {
            ++get().pauses;
            return 0;
        },
        [](PcmDevice*)
        {
            ++get().resumes;
            return 0;
        },
        [](PcmDevice*)
        {
            ++get().closes;
            return 0;
        },
    };
    return table;
}

} // namespace melto::test
