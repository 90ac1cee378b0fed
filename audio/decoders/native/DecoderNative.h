#pragma once

#include "audio/decoders/Decoder.h"
#include "audio/decoders/native/NativeContainer.h"

#include <deque>
#include <mutex>

namespace melto
{

class MeltoNativeSubDecoder;
struct NativeSubDecoderState;

// Native interactive music (".mln"): the parsed file, shared by the cursors
// of one data source. The file is parsed by the first cursor that succeeds.
class DecoderNative : public DecoderInterface
{
public:
    ~DecoderNative() override { delete m_music; }

    DecoderCursorInterface* CreateNewCursor(StreamCursorInterface* streamCursor) override;
    int GetType() override { return MELTO_DECODER_NATIVE_MUSIC; }
    void* GetParam() override { return nullptr; }

private:
    friend class DecoderNativeCursor;

    // The parsed file; null until a cursor has parsed it.
    NativeMusic* m_music = nullptr;
};

// One emitter's music: queued state requests (one applied per Decode), two
// snapshots about a second apart for taking back decoded output.
class DecoderNativeCursor : public DecoderCursorInterface
{
public:
    DecoderNativeCursor(DecoderNative* decoder, StreamCursorInterface* streamCursor);
    ~DecoderNativeCursor() override;

    int Decode(void* buffer, int capacity) override;
    bool HasData() override;
    void Reset() override;
    int GetRewindLimit() override;
    void Rewind(int bytes) override;
    // The music has no seekable timeline: 0 and no effect (-1 when empty).
    int Seek(unsigned int frame) override;
    // The playlists decide looping.
    void SetLoop(bool) override {}

    // Queues the state of that name; names the file does not define are ignored.
    void SetInteractiveMusicState(const char* name);
    // The oldest queued request, or -1.
    int GetStateIndex();

private:
    const NativeMusic* m_music = nullptr;
    NativePlaylistsManager* m_playlists = nullptr;
    MeltoNativeSubDecoder* m_subDecoder = nullptr;
    NativeSubDecoderState* m_older = nullptr;
    NativeSubDecoderState* m_newer = nullptr;
    std::mutex m_queueMutex;
    std::deque<int, MeltoAllocator<int>> m_requests;
    int64_t m_decodeCalls = 0;
    int64_t m_sinceOlder = 0;
    int64_t m_sinceNewer = 0;
    int64_t m_snapshotInterval = 0;
    // Whether the last state change came after the older or newer snapshot.
    bool m_changeAfterOlder = true;
    bool m_changeAfterNewer = true;
};

// The parameter is not used.
DecoderInterface* DecoderNativeFactory(void* param);

} // namespace melto
