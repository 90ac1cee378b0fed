/*
 * Plays interactive music through one sub-decoder per cursor. The first cursor to parse the file
 * leaves the result in the decoder, where later cursors find it, and each cursor walks its own
 * copy of the playlists. State requests wait in a mutex-guarded queue, from which Decode() takes
 * at most one per call before it produces output. Decode() also keeps two snapshots of the
 * sub-decoder and counts the bytes since each, and Rewind() starts from one of them.
 */
#include "audio/decoders/native/DecoderNative.h"

#include "audio/decoders/native/NativeSubDecoder.h"

namespace melto
{

namespace
{

// NativeMusic::Parse() refuses every other format tag, so null is only a guard; the constructor
// treats it like an unusable sub-decoder.
MeltoNativeSubDecoder* makeSubDecoder(StreamCursorInterface* stream, const NativeMusic& music,
                                      NativePlaylistsManager* playlists)
{
    switch (music.chunks.format.formatTag)
    {
    case kFormatPCM:
        return new MeltoNativeSubDecoderPCM(stream, &music, playlists);
    case kFormatIMAADPCM:
    case kFormatMSADPCM:
        return new MeltoNativeSubDecoderADPCM(stream, &music, playlists);
    default:
        return nullptr;
    }
}

} // namespace

DecoderCursorInterface* DecoderNative::CreateNewCursor(StreamCursorInterface* streamCursor)
{
    return new DecoderNativeCursor(this, streamCursor);
}

DecoderNativeCursor::DecoderNativeCursor(DecoderNative* decoder, StreamCursorInterface* streamCursor)
    : DecoderCursorInterface(decoder, streamCursor)
{
    // After a failed parse the decoder keeps no music, so this cursor stays empty and the next one
    // tries again.
    if (!decoder->m_music)
    {
        NativeMusic* music = new NativeMusic;
        if (!music || !music->Parse(streamCursor))
        {
            delete music;
            return;
        }
        decoder->m_music = music;
    }
    m_music = decoder->m_music;
    m_playlists = new NativePlaylistsManager(m_music->playlists);
    if (!m_playlists || !m_playlists->IsValid())
        return;
    MeltoNativeSubDecoder* subDecoder = makeSubDecoder(streamCursor, *m_music, m_playlists);
    m_older = new NativeSubDecoderState(*m_playlists);
    m_newer = new NativeSubDecoderState(*m_playlists);
    // m_subDecoder is set only once everything is in place. While it is null, Decode() gives 0,
    // HasData() false and Seek() -1. Members filled before an early return are freed by the
    // destructor.
    if (!subDecoder || !subDecoder->IsUsable() || !m_older || !m_newer || !m_older->playlists.IsValid() ||
        !m_newer->playlists.IsValid())
    {
        delete subDecoder;
        return;
    }
    m_subDecoder = subDecoder;
    m_trackParams = m_subDecoder->GetTrackParams();
    // One second of 16-bit output in bytes: 2 channels at 44100 Hz give 2 * 44100 * 2 = 176400.
    m_snapshotInterval = static_cast<int64_t>(
        m_trackParams.numChannels * static_cast<double>(m_trackParams.samplingRate) * 1000.0 / 500.0);
}

DecoderNativeCursor::~DecoderNativeCursor()
{
    delete m_subDecoder;
    delete m_older;
    delete m_newer;
    delete m_playlists;
}

void DecoderNativeCursor::SetInteractiveMusicState(const char* name)
{
    if (!name || !m_music)
        return;
    const auto found = m_music->stateNames.find(MeltoString(name));
    if (found == m_music->stateNames.end())
        return;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_requests.push_back(found->second);
}

int DecoderNativeCursor::GetStateIndex()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_requests.empty())
        return -1;
    const int state = m_requests.front();
    m_requests.pop_front();
    return state;
}

int DecoderNativeCursor::Decode(void* buffer, int capacity)
{
    if (!m_subDecoder)
        return 0;
    // The snapshot comes before this call's state change and output. The swap keeps the former
    // newer snapshot as the older one, together with its byte count and change flag, and
    // overwrites the oldest.
    if (m_decodeCalls == 1 || m_sinceNewer + capacity > m_snapshotInterval)
    {
        std::swap(m_older, m_newer);
        m_subDecoder->GetState(*m_newer);
        m_sinceOlder = m_sinceNewer;
        m_sinceNewer = 0;
        m_changeAfterOlder = m_changeAfterNewer;
        m_changeAfterNewer = false;
    }
    const int state = GetStateIndex();
    if (state >= 0 || m_decodeCalls == 0)
    {
        m_subDecoder->SetState(state >= 0 ? state : 0);
        m_changeAfterOlder = m_changeAfterNewer = true;
    }
    const int produced = m_subDecoder->Decode(buffer, capacity);
    // Counting starts with the second call, which always takes a snapshot.
    if (m_decodeCalls > 0)
    {
        m_sinceOlder += produced;
        m_sinceNewer += produced;
    }
    ++m_decodeCalls;
    return produced;
}

bool DecoderNativeCursor::HasData()
{
    return m_subDecoder && m_subDecoder->HasData();
}

void DecoderNativeCursor::Reset()
{
    if (!m_subDecoder)
        return;
    m_subDecoder->Reset();
    m_decodeCalls = m_sinceOlder = m_sinceNewer = 0;
    m_changeAfterOlder = m_changeAfterNewer = true;
    // Requests still waiting are dropped, so the next Decode() applies state 0 unless a new one
    // arrives first.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_requests.clear();
}

// Never back across a state change: only snapshots taken after the change
// count. A snapshot taken in the call that applied the change was taken just
// before it; the first state, applied in the first call, is followed by the
// snapshot of the second.
int DecoderNativeCursor::GetRewindLimit()
{
    if (m_changeAfterNewer)
        return 0;
    return static_cast<int>(m_changeAfterOlder ? m_sinceNewer : m_sinceOlder);
}

// Restores the latest snapshot at or before the wanted point and runs forward from there: with
// 5000 bytes since the newer one, taking back 2000 means replaying 3000. The byte counts do not
// show a state change in between, so callers must stay within GetRewindLimit(). A value above both
// counts has no effect.
void DecoderNativeCursor::Rewind(int bytes)
{
    if (!m_subDecoder || bytes < 0)
        return;
    if (bytes <= m_sinceNewer)
    {
        m_subDecoder->SetState(*m_newer);
        if (m_sinceNewer - bytes > 0)
            m_subDecoder->EmulateDecode(static_cast<int>(m_sinceNewer - bytes));
    }
    else if (bytes <= m_sinceOlder)
    {
        m_subDecoder->SetState(*m_older);
        if (m_sinceOlder - bytes > 0)
            m_subDecoder->EmulateDecode(static_cast<int>(m_sinceOlder - bytes));
    }
}

int DecoderNativeCursor::Seek(unsigned int)
{
    return m_subDecoder ? 0 : -1;
}

DecoderInterface* DecoderNativeFactory(void*)
{
    return new DecoderNative;
}

} // namespace melto
