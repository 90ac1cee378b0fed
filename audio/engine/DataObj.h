// One loaded sound: a stream over its bytes and a decoder for its format.
#pragma once

#include "audio/TrackParams.h"
#include "audio/engine/Handle.h"

#include <cstdint>
#include <vector>

namespace melto
{

class StreamInterface;
class DecoderInterface;
class DecoderCursorInterface;

// Data-source states.
enum DataState : int
{
    DATA_FAILED = -1,
    DATA_READY = 0,
    DATA_LOADING = 3,
    DATA_RELEASED = 4,
};

class DataObj : public Handlable
{
public:
    DataObj(int64_t id, int group, int state);
    ~DataObj() override;

    // (no emitter and no handle) or released or failed; under the object's mutex.
    bool ShouldDie();
    // Completes an asynchronous load.
    void Update();
    void RegisterEmitter(int64_t emitterId);
    void UnregisterEmitter(int64_t emitterId);
    // The emitter registered last, or -1.
    int64_t GetLastEmitter();
    int GetState();
    void SetState(int state);

    int m_group = 0;
    int m_priorityBank = 0;
    int m_uid = -1;
    TrackParams m_track;
    StreamInterface* m_stream = nullptr;
    DecoderInterface* m_decoder = nullptr;
    std::vector<int64_t, MeltoAllocator<int64_t>> m_emitters;
    int m_userData = -1;
    bool m_queued = false;
    bool m_needToDie = false;
    int m_loadingMode = 0;

    // Decodes until the block is full or the cursor gives nothing more.
    static int DecodeAll(DecoderCursorInterface* cursor, unsigned char* block, int bytes);
    // False, with a log line, for data the mixer cannot play: it would
    // never be consumed and its emitters would never end.
    static bool Playable(const TrackParams& track);

private:
    bool ReadTrackParams();
    bool AdoptMemory(unsigned char* block, int32_t size);
    bool LoadIntoMemory();
    bool DecodeToRaw();

    int m_state = DATA_READY;
    Mutex m_stateMutex;
};

} // namespace melto
