/*
 * Plays music made of segments, moving between them as playlists advance and states change, and
 * writes 16-bit PCM. Three slots hold the sounding segments: new music enters the current slot,
 * pushing what it held to old and then to dying. Each output call first checks whether the trigger
 * frame falls within it, then decodes one slot straight to the output or sums several in a 32-bit
 * mixing buffer, and finally frees the slots that ended. The PCM and ADPCM subclasses supply
 * reading, skipping and seeking. Everything that moves sits in m_play, so a snapshot is a copy of
 * it plus the playlists.
 */
#include "audio/decoders/native/NativeSubDecoder.h"

#include "audio/decoders/AdpcmTables.h"
#include "audio/io/MeltoLog.h"

#include <algorithm>
#include <cstring>

namespace melto
{

namespace
{

// Full gain in Q30. The mixer shifts it down by 15 bits, so unity becomes 32768 and a 16-bit
// sample times it still fits in 32 bits.
constexpr int32_t kUnity = 0x40000000;
// Fade length for a segment pushed out of the old slot with no fade running and no rule to give
// one, so that it does not stop on a step.
constexpr int kDyingFadeFrames = 256;

// Puts the slot back at full gain with no fade. The mixer tells a fade-in from a fade-out by the
// sign of gainStep, so it has to be read before this call.
void ClearFade(SegmentState& slot)
{
    slot.fadeDelay = 0;
    slot.fadeLength = 0;
    slot.fadeRemaining = 0;
    slot.gainStep = 0;
    slot.gain = kUnity;
}

// The byte offset of a count of blocks: a segment may claim up to 2^31
// frames over far fewer bytes, so an offset that 32 bits cannot hold stays
// past the end of the segment's data instead of wrapping round into it.
uint32_t BlockBytes(int64_t blocks, int blockAlign)
{
    // The product is taken in 64 bits: 2^30 blocks of 2048 bytes give 2^41, which is returned as
    // UINT32_MAX.
    const int64_t bytes = blocks * blockAlign;
    return bytes > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

} // namespace

// Shared by all decoders and kept between calls. It carries no music from one mix to the next, as
// each mix clears the part it uses.
int32_t* MeltoNativeSubDecoder::s_pMixingBuffer = nullptr;
std::size_t MeltoNativeSubDecoder::s_nbMixingBufferBytes = 0;

MeltoNativeSubDecoder::MeltoNativeSubDecoder(StreamCursorInterface* stream, const NativeMusic* music,
                                             NativePlaylistsManager* playlists)
    : m_stream(stream), m_music(music), m_playlists(playlists), m_format(music->chunks.format)
{
    // A fresh play state leaves lifeState at 0, so the slots are labelled here and again in Reset.
    m_play.slots[DYING].lifeState = 3;
    m_play.slots[OLD].lifeState = 2;
    m_play.slots[CURRENT].lifeState = 1;
}

// Zeroing the size along with the pointer makes the next mix allocate again instead of writing
// through a null buffer.
void MeltoNativeSubDecoder::Clean()
{
    MeltoFree(s_pMixingBuffer);
    s_pMixingBuffer = nullptr;
    s_nbMixingBufferBytes = 0;
}

TrackParams MeltoNativeSubDecoder::GetTrackParams() const
{
    return {m_format.channels, static_cast<int32_t>(m_format.samplingRate), 16, 0};
}

void MeltoNativeSubDecoder::Reset()
{
    for (int playlist = 0; playlist < m_playlists->GetNbPlaylists(); ++playlist)
        m_playlists->ResetPlaylist(playlist);
    // The buffers go back before m_play is replaced, because the slots hold the only record of
    // which buffer each one uses.
    for (const SegmentState& slot : m_play.slots)
        ReleaseDecodingBuffer(slot.decodingBuffer);
    m_play = NativePlayState();
    m_play.slots[DYING].lifeState = 3;
    m_play.slots[OLD].lifeState = 2;
    m_play.slots[CURRENT].lifeState = 1;
}

void MeltoNativeSubDecoder::GetState(NativeSubDecoderState& state) const
{
    state.playlists.SetState(*m_playlists);
    state.play = m_play;
}

void MeltoNativeSubDecoder::SetState(const NativeSubDecoderState& state)
{
    m_playlists->SetState(state.playlists);
    m_play = state.play;
    // The decoded blocks were not saved: they are decoded again from their
    // headers before the next samples.
    for (SegmentState& slot : m_play.slots)
        slot.resynchronise = UsesBlocks() && slot.playState == 3;
}

// Truncates toward zero: 0.5 s at 44100 Hz gives 22050 frames. Negative times stay negative, which
// the fade code relies on for fades that should already have begun.
int MeltoNativeSubDecoder::Frames(float seconds) const
{
    return static_cast<int>(seconds * static_cast<float>(m_format.samplingRate));
}

// Entry 1 is used as the entry cue and entry 2 as the exit cue. An entry past the list gives the
// last cue, so with two cues the exit cue is entry 1. The list must not be empty, or size() - 1
// wraps.
int32_t MeltoNativeSubDecoder::Cue(int segment, int entry) const
{
    const MeltoVector<int32_t>& cues = m_music->cues[segment];
    return cues[std::min<std::size_t>(entry, cues.size() - 1)];
}

// The last cue counts as the segment's last frame and is itself played, hence the + 1 wherever a
// length is worked out from it.
int32_t MeltoNativeSubDecoder::LastFrame(int segment) const
{
    return m_music->cues[segment].back();
}

// Where an outgoing segment's fade-out is placed: 4 the first cue after the
// position, 5 the same from the fourth entry on, 6 the exit cue, else 0.
int32_t MeltoNativeSubDecoder::FadeCue(int synchronisation, const SegmentState& slot) const
{
    const MeltoVector<int32_t>& cues = m_music->cues[slot.segmentIndex];
    if (synchronisation == 6)
        return cues[2];
    if (synchronisation != 4 && synchronisation != 5)
        return 0;
    // The comparison is strict, so a cue exactly at the position is passed over for the next one.
    for (std::size_t i = synchronisation == 4 ? 0 : 3; i < cues.size(); ++i)
    {
        if (cues[i] > slot.framePosition)
            return cues[i];
    }
    // No cue is left. For a position beyond 0 the caller then gets a negative delay and shortens
    // the fade by it.
    return 0;
}

// Null both for "no rule" (-1) and for an index outside the rule table, so callers treat either as
// a plain change.
const TransitionRule* MeltoNativeSubDecoder::PendingRule() const
{
    const int32_t rule = m_play.pendingRule;
    return rule >= 0 && rule < static_cast<int32_t>(m_music->rules.size()) ? &m_music->rules[rule] : nullptr;
}

const SegmentInfos& MeltoNativeSubDecoder::Segment(const SegmentState& slot) const
{
    return m_music->segments[slot.segmentIndex];
}

uint32_t MeltoNativeSubDecoder::SegmentFileOffset(const SegmentState& slot) const
{
    return m_music->chunks.dataOffset + Segment(slot).byteOffset;
}

// The slots share one stream, so each read has to place it again. The Tell test spares a seek when
// one slot reads on in sequence. The target is summed in 64 bits and refused past INT32_MAX, since
// Seek takes an int.
bool MeltoNativeSubDecoder::PositionStream(const SegmentState& slot)
{
    const int64_t target = int64_t{SegmentFileOffset(slot)} + slot.bytePosition;
    if (target > INT32_MAX)
        return false;
    return m_stream->Tell() == target || m_stream->Seek(static_cast<int>(target), MELTO_STREAM_SEEK_SET) == 0;
}

// Requests a state; one outside the table is ignored. With nothing playing yet the music starts at
// once. With a rule the change is scheduled or made now. Without a rule only the requested
// playlist changes, and the music moves over at the next trigger or window end.
void MeltoNativeSubDecoder::SetState(int state)
{
    if (state < 0 || state >= static_cast<int>(m_music->statePlaylists.size()))
        return;
    m_play.states[2] = state;
    const int current = m_play.states[1];
    if (current >= 0)
    {
        const TransitionParams& cell = m_music->transitions[current][state];
        m_play.pendingRule = cell.ruleIndex;
        m_play.restart = cell.restart != 0;
    }
    m_play.playlists[2] = m_music->statePlaylists[state];
    if (m_play.pendingRule >= 0 && current >= 0)
        InterpretTransitionRule();
    else if (current < 0)
        UpdateSegmentsStates();
}

// A synchronised rule waits for the current segment's exit cue. If the next segment plays its
// lead-in, it starts earlier so that its entry cue lands on that exit cue: exit 96000 and entry
// 12000 give a trigger at 84000. With no synchronisation, no next element or no current segment,
// the change happens at once.
void MeltoNativeSubDecoder::InterpretTransitionRule()
{
    const TransitionRule& rule = m_music->rules[m_play.pendingRule];
    const SegmentState& current = m_play.slots[CURRENT];
    const PlaylistElement* next = m_playlists->PeekAtNextPlaylistElement(m_play.playlists[2]);
    if (rule.synchronisation != 0 && next && current.segmentIndex >= 0)
    {
        const int32_t exit = ExitCue(current);
        m_play.trigger = next->startMode == 1 ? exit - Cue(next->segmentIndex, 1) : exit;
        return;
    }
    UpdateSegmentsStates();
}

// Moves the music on by one element, for a state change and for plain playlist progress alike. The
// slots are updated from oldest to newest because each copies the one after it; the reverse order
// would overwrite a segment before it was handed on. ShiftHistory comes last, since the helpers
// read elements[1] as what plays and elements[2] as what comes.
void MeltoNativeSubDecoder::UpdateSegmentsStates()
{
    const TransitionRule* rule = nullptr;
    PlaylistElement& next = m_play.elements[2];
    // The very first start also counts as the same state: there is nothing to make a transition
    // from.
    const bool sameState = m_play.states[2] == m_play.states[1] || m_play.states[1] < 0;
    // A change whose cell names no rule is a plain change to the new
    // state's playlist, without fades.
    rule = sameState ? nullptr : PendingRule();
    if (rule)
        ApplyTransitionRule(*rule);
    else
    {
        // The restart request is used up here, so later elements of the same playlist go on from
        // where it stands.
        if (!sameState && m_play.restart)
        {
            m_playlists->ResetPlaylist(m_play.playlists[2]);
            m_play.restart = false;
        }
        const PlaylistElement* element = m_playlists->GetPlaylistElement(m_play.playlists[2], PLAYLIST_NEXT);
        next = element ? *element : PlaylistElement();
    }
    // Nothing follows, so no slot is handed on; the current one is told to finish its window.
    if (next.segmentIndex < 0)
    {
        UpdateCurrentSegmentState(rule, false);
        ShiftHistory();
        return;
    }
    bool added = false;
    // Without an extra slot, a lone current slot is reused in place and the new segment replaces
    // the one it held.
    if (IsExtraSegmentNeeded(rule) && m_play.activeSlots < 3)
    {
        ++m_play.activeSlots;
        added = true;
    }
    if (m_play.activeSlots == 3)
        UpdateDyingSegmentState(rule);
    if (m_play.activeSlots >= 2)
        UpdateOldSegmentState(rule);
    // Whenever the old slot was updated it took the current slot's decoding buffer, so the current
    // slot needs another.
    UpdateCurrentSegmentState(rule, added || m_play.activeSlots >= 2);
    SegmentState& current = m_play.slots[CURRENT];
    // A start inside the segment may fall in the middle of an ADPCM block, so that block is
    // decoded and read from the right frame on.
    if (current.framePosition != 0)
        current.resynchronise = true;
    SetNextTrigger();
    ShiftHistory();
}

// Chooses the element a rule leads to. Other types take the next element of the requested
// playlist; type 1 carries the playlist's progress over and takes the current element, which then
// goes on from the frame position already reached.
void MeltoNativeSubDecoder::ApplyTransitionRule(const TransitionRule& rule)
{
    const PlaylistElement* element = nullptr;
    const int requested = m_play.playlists[2];
    if (rule.type != 1)
    {
        if (m_play.restart)
        {
            m_playlists->ResetPlaylist(requested);
            m_play.restart = false;
        }
        element = m_playlists->GetPlaylistElement(requested, PLAYLIST_NEXT);
    }
    else
    {
        if (GetNextDyingSegmentLifeState() == 2)
            m_playlists->TransposePlaylistParameters(m_play.playlists[1], requested);
        else
        {
            // The current segment has barely come in, so the change is made from the old one
            // instead. The swap makes the current segment the one that is pushed out.
            if (m_play.playlists[0] == m_play.playlists[1])
                m_playlists->SetPlaylistToPreviousState(m_play.playlists[1]);
            m_playlists->TransposePlaylistParameters(m_play.playlists[0], requested);
            SwapOldAndCurrentSegments();
        }
        element = m_playlists->GetPlaylistElement(requested, PLAYLIST_CURRENT);
        // With no fade-out the older slots are cut. They leave the active count here and get state
        // 0, not 1, so that StopSegment does not count them out a second time.
        if (Frames(rule.fadeOutLength) <= 0)
        {
            for (int slot : {DYING, OLD})
            {
                if (m_play.slots[slot].playState > 2)
                {
                    m_play.slots[slot].playState = 0;
                    m_play.activeSlots = std::max(m_play.activeSlots - 1, 0);
                }
            }
        }
    }
    PlaylistElement& next = m_play.elements[2];
    next = element ? *element : PlaylistElement();
    if (element)
    {
        // The rule's type and start mode override the element's own; its segment, loop count and
        // end mode stay.
        next.type = rule.type;
        next.startMode = rule.startMode;
    }
}

// Tells which slot a type 1 change gives up, by lifeState: 2 the old one, as usual, or 1 the
// current one, when it is still the less heard. That is so while it is quieter than the old slot,
// say gain 0x10000000 against 0x30000000, or has not reached its entry cue.
int MeltoNativeSubDecoder::GetNextDyingSegmentLifeState() const
{
    if (m_play.activeSlots < 2)
        return 2;
    const SegmentState& current = m_play.slots[CURRENT];
    const PlaylistElement& previous = m_play.elements[1];
    if (previous.type == 1)
        return m_play.states[2] != m_play.states[1] && current.gain < m_play.slots[OLD].gain ? 1 : 2;
    if (previous.startMode == 1 && current.segmentIndex >= 0)
        return current.framePosition < Cue(current.segmentIndex, 1) ? 1 : 2;
    return 2;
}

// Tells whether two segments will overlap. Without a rule they do when the playing one has a tail
// after its exit cue or the next has a lead-in before its entry cue; with one, when it waits for a
// cue or fades the old music out.
bool MeltoNativeSubDecoder::IsExtraSegmentNeeded(const TransitionRule* rule) const
{
    if (m_play.activeSlots == 0)
        return true;
    if (!rule)
        return m_play.elements[1].endMode == 1 || m_play.elements[2].startMode == 1;
    return rule->synchronisation != 0 || rule->fadeOutLength > 0;
}

// The labels travel with the swapped contents, so they are put back to match the positions. The
// decoding buffers rightly stay with their segments.
void MeltoNativeSubDecoder::SwapOldAndCurrentSegments()
{
    std::swap(m_play.slots[OLD], m_play.slots[CURRENT]);
    m_play.slots[OLD].lifeState = 2;
    m_play.slots[CURRENT].lifeState = 1;
}

// Moves the old segment to the dying slot with a short fade to silence. The dying slot's own
// buffer is released first, since the copy overwrites its index.
void MeltoNativeSubDecoder::UpdateDyingSegmentState(const TransitionRule* rule)
{
    ReleaseDecodingBuffer(m_play.slots[DYING].decodingBuffer);
    SegmentState& dying = m_play.slots[DYING];
    const SegmentState& old = m_play.slots[OLD];
    dying = old;
    dying.lifeState = 3;
    dying.playState = 4;
    // A fade already running goes on from its present gain over what remains of it; otherwise the
    // segment fades from full gain over the default length. A rule's fade-out length replaces
    // either.
    int length = old.fadeLength == 0 ? kDyingFadeFrames : old.fadeRemaining;
    if (old.fadeLength == 0)
        dying.gain = kUnity;
    if (rule)
        length = Frames(rule->fadeOutLength);
    if (dying.segmentIndex >= 0)
    {
        const int32_t windowEnd = dying.endMode == 1 ? LastFrame(dying.segmentIndex) : ExitCue(dying);
        // The fade may not outlast the window: with its end at 1000 and the position at 901, at
        // most 100 frames are left.
        length = std::min(length, windowEnd - dying.framePosition + 1);
    }
    length = std::max(length, 0);
    dying.fadeDelay = 0;
    dying.fadeLength = length;
    dying.fadeRemaining = length;
    // From full gain over 256 frames the step is -4194304. Division truncates toward zero, so the
    // ramp never goes below silence.
    dying.gainStep = length > 0 ? -dying.gain / length : 0;
    // The old slot's buffer went to the dying slot with its music.
    m_play.slots[OLD].decodingBuffer = -1;
}

// Hands the current segment, buffer included, to the old slot and plans its way out. It must run
// before the current slot is refilled, as it reads that slot's position and fade.
void MeltoNativeSubDecoder::UpdateOldSegmentState(const TransitionRule* rule)
{
    ReleaseDecodingBuffer(m_play.slots[OLD].decodingBuffer);
    SegmentState& old = m_play.slots[OLD];
    const SegmentState& current = m_play.slots[CURRENT];
    old = current;
    old.lifeState = 2;
    m_play.slots[CURRENT].decodingBuffer = -1;
    int length = rule ? Frames(rule->fadeOutLength) : 0;
    if (rule)
        old.endMode = rule->fadeWindowEnd;
    // With no fade the old segment plays on at full gain to the end of its window, or of its tail
    // when endMode is 1, and does not loop.
    if (length <= 0 || old.segmentIndex < 0)
    {
        ClearFade(old);
        old.loopCount = old.loopsLeft = 1;
        old.playState = 4;
        return;
    }
    int delay = Frames(rule->fadeOutDelay);
    int32_t from = old.framePosition;
    // The fade hangs on a cue, so the distance to it is added to the delay: at position 90000 with
    // the cue at 96000, it starts 6000 frames later.
    if (rule->synchronisation != 0)
    {
        from = FadeCue(rule->synchronisation, old);
        delay += from - old.framePosition;
    }
    // The fade should have begun already, so the missed part is dropped: length 1000 with delay
    // -300 becomes length 700 with no delay.
    if (delay < 0)
    {
        length = std::max(length + delay, 0);
        delay = 0;
    }
    const bool oneLoop = old.loopsLeft == 1;
    if (rule->synchronisation != 0 || oneLoop)
    {
        const int32_t windowEnd = old.endMode == 1 ? LastFrame(old.segmentIndex) : ExitCue(old);
        length = std::max(std::min(length, windowEnd - from + 1), 0);
    }
    // A segment still fading in starts its fade-out from the gain it has reached; starting from
    // unity would make it jump louder.
    const bool fadingIn = current.fadeRemaining > 0 && current.gainStep > 0;
    old.gain = fadingIn ? current.gain : kUnity;
    old.fadeDelay = delay;
    old.fadeLength = length;
    old.fadeRemaining = length;
    old.gainStep = length > 0 ? -old.gain / length : 0;
    // Otherwise the slot stays in state 3 and keeps looping under its fade, so a fade longer than
    // one loop does not run out of music.
    if (rule->synchronisation != 0 || oneLoop)
    {
        old.loopCount = old.loopsLeft = 1;
        old.playState = 4;
    }
}

// Loads elements[2] into the current slot. The window runs from frame 0 when the lead-in is
// played, else from the entry cue, to the exit cue; a tail is added only when the last loop ends.
void MeltoNativeSubDecoder::UpdateCurrentSegmentState(const TransitionRule* rule, bool needsBuffer)
{
    SegmentState& current = m_play.slots[CURRENT];
    const PlaylistElement& next = m_play.elements[2];
    if (next.segmentIndex < 0)
    {
        // The playlist has ended: the segment finishes its window.
        m_play.trigger = -1;
        current.loopCount = current.loopsLeft = 1;
        current.playState = 4;
        SetFadeIn(rule);
        return;
    }
    const int segment = next.segmentIndex;
    const int32_t keptPosition = current.framePosition;
    current.segmentIndex = segment;
    current.lifeState = 1;
    current.startFrame = next.startMode == 1 ? 0 : Cue(segment, 1);
    current.endFrame = Cue(segment, 2);
    current.loopCount = current.loopsLeft = std::max(next.loopCount, 1);
    current.endMode = next.endMode;
    current.playState = 3;
    // The new segment takes over at the frame the slot had reached, held within its own length.
    if (next.type == 1)
        current.framePosition = std::min(keptPosition, LastFrame(segment));
    else
    {
        current.framePosition = current.startFrame;
        if (m_play.triggerOffset < 0)
        {
            // The change came late: the segment starts as far in.
            current.framePosition = std::min(-m_play.triggerOffset, LastFrame(segment));
            m_play.triggerOffset = 0;
        }
    }
    current.bytePosition = GetBytePositionFromSampleOffset(current.framePosition);
    // The index is dropped without a release because the old slot now owns that buffer. A newly
    // taken buffer is empty, so the next read fills it without a resynchronise.
    if (needsBuffer || current.decodingBuffer < 0)
    {
        if (needsBuffer)
            current.decodingBuffer = -1;
        current.decodingBuffer = GetDecodingBuffer();
        current.resynchronise = false;
    }
    SetFadeIn(rule);
}

// Sets the current slot's fade-in, if the rule has one. The delay is saved first because ClearFade
// zeroes it.
void MeltoNativeSubDecoder::SetFadeIn(const TransitionRule* rule)
{
    SegmentState& current = m_play.slots[CURRENT];
    const int keptDelay = current.fadeDelay;
    ClearFade(current);
    int length = rule ? Frames(rule->fadeInLength) : 0;
    if (length <= 0 || current.segmentIndex < 0)
        return;
    const PlaylistElement& next = m_play.elements[2];
    const int32_t entry = Cue(current.segmentIndex, 1);
    int delay = keptDelay;
    int32_t reference = 0;
    if (rule->synchronisation == 0)
    {
        // The timing says when the fade ends, so its length is taken off: timing 2.0 s and length
        // 0.5 s start it 1.5 s in.
        delay = Frames(rule->fadeInTiming - rule->fadeInLength);
        reference = next.type != 0 ? current.framePosition : next.startMode != 0 ? 0 : entry;
    }
    else if (rule->synchronisation == 6 && next.type == 0)
    {
        // Counts from the entry cue and includes the silence before the trigger, which passes
        // through the mixer as frames too. With entry 12000, length 4000, timing 0 and offset 100,
        // the fade starts after 8100 frames and ends on the entry cue.
        delay =
            Frames(rule->fadeInTiming) + (next.startMode == 1 ? entry : 0) - length + m_play.triggerOffset;
        reference = next.startMode == 1 ? 0 : entry;
    }
    if (delay < 0)
    {
        length = std::max(length + delay, 0);
        delay = 0;
    }
    if (current.loopsLeft == 1)
    {
        const int32_t windowEnd =
            rule->fadeWindowEnd == 1 ? LastFrame(current.segmentIndex) : ExitCue(current);
        length = std::max(std::min(length, windowEnd - reference + 1), 0);
    }
    current.fadeDelay = delay;
    // A delay without a fade is kept: the mixer holds the slot silent for that long, then plays it
    // at full gain.
    if (length == 0)
        return;
    current.fadeLength = length;
    current.fadeRemaining = length;
    current.gain = 0;
    // The division may leave the ramp slightly under unity; the mixer sets exact unity when the
    // fade ends.
    current.gainStep = kUnity / length;
}

// Sets the frame at which the next segment must start before this one has finished. A lead-in is
// placed so that its entry cue meets the exit cue; a tail lets the next segment start at the exit
// cue. In other cases it stays at -1 and EndOfWindow moves the music on.
void MeltoNativeSubDecoder::SetNextTrigger()
{
    const SegmentState& current = m_play.slots[CURRENT];
    m_play.trigger = -1;
    if (current.loopsLeft != 1)
        return;
    const PlaylistElement* next = m_playlists->PeekAtNextPlaylistElement(m_play.playlists[2]);
    if (!next)
        return;
    if (next->startMode == 1)
        m_play.trigger = ExitCue(current) - Cue(next->segmentIndex, 1);
    else if (m_play.elements[2].endMode == 1)
        m_play.trigger = ExitCue(current);
}

// Entry 2 is copied, not cleared, so the next update sees the requested state equal to the current
// one and does not apply the rule again.
void MeltoNativeSubDecoder::ShiftHistory()
{
    m_play.states[0] = m_play.states[1];
    m_play.playlists[0] = m_play.playlists[1];
    m_play.states[1] = m_play.states[2];
    m_play.playlists[1] = m_play.playlists[2];
    m_play.elements[0] = m_play.elements[1];
    m_play.elements[1] = m_play.elements[2];
    m_play.previousRule = m_play.pendingRule;
}

// Works in whole frames of 16-bit samples and returns the bytes produced; a remainder smaller than
// one frame is left unfilled.
int MeltoNativeSubDecoder::Decode(void* buffer, int bytes)
{
    if (!buffer || m_format.channels == 0)
        return 0;
    const int frameBytes = m_format.channels * 2;
    return Play(buffer, bytes / frameBytes, false) * frameBytes;
}

// Advances the music by as much as Decode would, but writes no samples. Block buffers then have
// moved counts without decoded data behind them, hence the resynchronise.
void MeltoNativeSubDecoder::EmulateDecode(int bytes)
{
    if (m_format.channels == 0)
        return;
    Play(nullptr, bytes / (m_format.channels * 2), true);
    for (SegmentState& slot : m_play.slots)
        slot.resynchronise = UsesBlocks() && slot.playState == 3;
}

int MeltoNativeSubDecoder::Play(void* buffer, int frames, bool emulate)
{
    if (!m_play.hasData || frames <= 0)
        return 0;
    const SegmentState& current = m_play.slots[CURRENT];
    // The trigger falls within this call or has passed. At position 900 with trigger 1000 and 256
    // frames, the offset is 100: the new segment is preceded by 100 silent frames while the old
    // one sounds. A negative offset means the change came late.
    if (m_play.trigger >= 0 && m_play.trigger <= current.framePosition + frames)
    {
        m_play.triggerOffset = m_play.trigger - current.framePosition;
        UpdateSegmentsStates();
    }
    int16_t* out = static_cast<int16_t*>(buffer);
    const bool fading = current.fadeRemaining > 0 || current.fadeDelay > 0;
    int produced = 0;
    // A lone slot with no fade needs no mixing and is decoded straight into the output.
    if (m_play.activeSlots >= 2 || (m_play.activeSlots == 1 && fading))
        produced = MixMultipleSegments(out, frames, emulate);
    else if (m_play.activeSlots == 1)
        produced = DecodeSegment(CURRENT, out, frames, emulate);
    for (int slot : {DYING, OLD, CURRENT})
    {
        if (m_play.slots[slot].playState <= 1)
            StopSegment(slot);
    }
    return produced;
}

// Produces frames of one slot; the current slot starts with the silence
// before its trigger.
int MeltoNativeSubDecoder::DecodeSegment(int slotIndex, int16_t* out, int frames, bool emulate)
{
    const int channels = m_format.channels;
    int produced = 0;
    if (slotIndex == CURRENT && m_play.triggerOffset > 0)
    {
        produced = std::min(m_play.triggerOffset, frames);
        if (!emulate)
            std::memset(out, 0, sizeof(int16_t) * produced * channels);
        m_play.triggerOffset = 0;
    }
    // A window whose start lies past its end holds no frame: each pass
    // through its end would seek back and loop again without producing
    // anything, once per remaining loop. A few ends in a row with no frame
    // between them end the slot instead.
    constexpr int kMaxEndsWithoutFrames = 8;
    int endsWithoutFrames = 0;
    while (produced < frames)
    {
        // EndOfWindow may have put another segment in this same slot, so one call can run from the
        // end of one segment into the next without a gap.
        SegmentState& slot = m_play.slots[slotIndex];
        if (slot.segmentIndex < 0 || slot.playState < 3)
            break;
        if (slot.framePosition > slot.endFrame)
        {
            if (++endsWithoutFrames > kMaxEndsWithoutFrames)
            {
                slot.playState = 1;
                break;
            }
            if (!EndOfWindow(slotIndex))
                break;
            continue;
        }
        // endFrame is itself played: at position 990 with endFrame 999, 10 frames remain.
        const int want = std::min(frames - produced, slot.endFrame - slot.framePosition + 1);
        const int got = emulate ? SkipFrames(slot, want) : ReadFrames(slot, out + produced * channels, want);
        if (got <= 0)
        {
            slot.playState = 1;
            break;
        }
        produced += got;
        endsWithoutFrames = 0;
    }
    return produced;
}

// The slot has passed its window's end: loop, run on into the tail, move the
// music on (current slot) or end. True to go on decoding this slot.
bool MeltoNativeSubDecoder::EndOfWindow(int slotIndex)
{
    SegmentState& slot = m_play.slots[slotIndex];
    const int32_t last = LastFrame(slot.segmentIndex);
    // After the first pass a looping segment goes back to its entry cue, so a lead-in is heard
    // just once.
    if (slot.loopCount >= 2 && slot.loopsLeft == slot.loopCount)
        slot.startFrame = Cue(slot.segmentIndex, 1);
    --slot.loopsLeft;
    if (slot.loopsLeft <= 0)
    {
        // The window is stretched before the music moves on, so that the copy made for the old
        // slot plays its tail. With exit cue 96000 and last frame 120000, it gets the frames after
        // 96000.
        const bool tail = slot.endMode == 1 && slot.endFrame < last;
        if (tail)
            slot.endFrame = last;
        if (slotIndex == CURRENT && slot.playState == 3)
        {
            // If the playlist has ended, the slot is now in state 4: it plays what is left of its
            // window, comes back here and stops.
            UpdateSegmentsStates();
            return true;
        }
        if (tail)
            return true;
    }
    if (slot.playState == 3 && slot.loopsLeft > 0)
    {
        if (SeekSlot(slot, -1) == 0)
            return true;
    }
    slot.playState = 1;
    return false;
}

// Decodes each sounding slot into the output, used as scratch, adds it to the 32-bit buffer with
// its gain, and writes the clamped sum over the output at the end.
int MeltoNativeSubDecoder::MixMultipleSegments(int16_t* out, int frames, bool emulate)
{
    const std::size_t needed = sizeof(int32_t) * static_cast<std::size_t>(frames) * m_format.channels;
    if (!emulate && needed > s_nbMixingBufferBytes)
    {
        // The old contents are not needed, so the buffer is freed before a larger one is taken. It
        // grows to the largest request and is kept until Clean.
        MeltoFree(s_pMixingBuffer);
        s_pMixingBuffer = static_cast<int32_t*>(MeltoAlloc(needed));
        s_nbMixingBufferBytes = s_pMixingBuffer ? needed : 0;
        if (!s_pMixingBuffer)
        {
            MeltoLog("music stops: no memory to mix its segments");
            // State 1 makes Play stop each slot after this call, and stopping the current one ends
            // the music.
            for (SegmentState& slot : m_play.slots)
                slot.playState = 1;
            return 0;
        }
    }
    if (!emulate)
        std::memset(s_pMixingBuffer, 0, needed);
    int produced = 0;
    // The current slot comes last: reaching its window end can shift the slots, and by then the
    // older ones have given their share of this call.
    for (int slot : {DYING, OLD, CURRENT})
    {
        const int playState = m_play.slots[slot].playState;
        if ((slot == DYING && playState < 3) || (slot == OLD && playState <= 2))
            continue;
        const int got = DecodeSegment(slot, out, frames, emulate);
        MixSegmentInBuffer(slot, out, got, emulate);
        produced = std::max(produced, got);
    }
    if (emulate)
        return produced;
    // Every requested frame is written, so those past the produced ones are silent and no scratch
    // samples remain in them.
    for (int i = 0; i < frames * m_format.channels; ++i)
        out[i] = static_cast<int16_t>(std::clamp<int32_t>(s_pMixingBuffer[i], -32768, 32767));
    return produced;
}

// Goes through the call in three stretches: the delay, the ramp, and the rest at full gain. Fades
// advance even when emulating, so both modes reach the same state.
void MeltoNativeSubDecoder::MixSegmentInBuffer(int slotIndex, const int16_t* samples, int frames,
                                               bool emulate)
{
    SegmentState& slot = m_play.slots[slotIndex];
    const int channels = m_format.channels;
    auto add = [&](int from, int to, int32_t gain, bool full)
    {
        if (emulate)
            return;
        // The gain goes from Q30 to Q15 before the product: at half gain, 0x20000000 becomes 16384
        // and a sample of 1000 gives 500.
        for (int i = from * channels; i < to * channels; ++i)
            s_pMixingBuffer[i] += full ? samples[i] : (samples[i] * (gain >> 15)) >> 15;
    };
    int frame = 0;
    if (slot.fadeDelay > 0)
    {
        frame = std::min(frames, slot.fadeDelay);
        slot.fadeDelay -= frame;
        // Before a fade-out the segment is still heard at full gain; before a fade-in it stays
        // silent.
        if (slot.gainStep < 0)
            add(0, frame, kUnity, true);
    }
    if (slot.fadeRemaining > 0)
    {
        for (; frame < frames && slot.fadeRemaining > 0; ++frame, --slot.fadeRemaining)
        {
            // A dying slot falls silent within this call.
            if (slotIndex == DYING && frames - frame < slot.fadeRemaining)
                slot.gainStep = -slot.gain / (frames - frame);
            add(frame, frame + 1, slot.gain, false);
            slot.gain += slot.gainStep;
        }
        if (slot.fadeRemaining == 0)
        {
            // The direction is noted before ClearFade zeroes the step. A finished fade-out ends
            // the slot; a finished fade-in plays the rest of the call at full gain.
            const bool fadedOut = slot.gainStep < 0;
            ClearFade(slot);
            if (fadedOut)
                slot.playState = 1;
            else
                add(frame, frames, kUnity, true);
        }
    }
    else if (slot.fadeDelay == 0)
        add(frame, frames, kUnity, true);
    // A dying slot lasts one call, whatever is left of its fade, which frees it for the next
    // segment pushed out.
    if (slotIndex == DYING)
        slot.playState = 1;
}

// Frees a slot and returns it to idle, so that it is not stopped again. Only state 1 lowers the
// active count. Stopping the current slot clears hasData, after which Play gives nothing until a
// Reset or a restored state.
void MeltoNativeSubDecoder::StopSegment(int slotIndex)
{
    SegmentState& slot = m_play.slots[slotIndex];
    ReleaseDecodingBuffer(slot.decodingBuffer);
    if (slot.playState == 1)
        m_play.activeSlots = std::max(m_play.activeSlots - 1, 0);
    if (slotIndex == CURRENT)
        m_play.hasData = false;
    slot = SegmentState();
}

// Frames that fit in the segment's remaining bytes: 10 bytes at 4 per frame give 2. The difference
// is signed and 64-bit, so a position past the end gives 0 instead of wrapping.
int MeltoNativeSubDecoderPCM::WholeFrames(const SegmentState& slot, int frames) const
{
    const int64_t left = int64_t{Segment(slot).byteSize} - slot.bytePosition;
    return static_cast<int>(std::clamp<int64_t>(left / m_format.blockAlign, 0, frames));
}

int MeltoNativeSubDecoderPCM::ReadFrames(SegmentState& slot, int16_t* out, int frames)
{
    const int whole = WholeFrames(slot, frames);
    if (whole == 0 || !PositionStream(slot))
        return 0;
    int got = m_stream->Read(reinterpret_cast<unsigned char*>(out), whole * m_format.blockAlign);
    // A read error counts as no data, and a partial frame is dropped. The byte position moves by
    // whole frames only, so the next read seeks back to the start of that frame.
    got = std::max(got, 0) / m_format.blockAlign;
    slot.bytePosition += static_cast<uint32_t>(got * m_format.blockAlign);
    slot.framePosition = static_cast<int32_t>(slot.bytePosition / m_format.blockAlign);
    return got;
}

// Moves the position by arithmetic alone, without touching the stream.
int MeltoNativeSubDecoderPCM::SkipFrames(SegmentState& slot, int frames)
{
    const int whole = WholeFrames(slot, frames);
    slot.bytePosition += static_cast<uint32_t>(whole * m_format.blockAlign);
    slot.framePosition = static_cast<int32_t>(slot.bytePosition / m_format.blockAlign);
    return whole;
}

int MeltoNativeSubDecoderPCM::SeekSlot(SegmentState& slot, int frame)
{
    if (frame < 0)
        frame = slot.startFrame;
    // A frame equal to the count is accepted: it is the end position, where the next read gives
    // nothing.
    if (static_cast<uint32_t>(frame) > Segment(slot).frameCount)
        return -1;
    slot.bytePosition = GetBytePositionFromSampleOffset(frame);
    slot.framePosition = frame;
    return 0;
}

uint32_t MeltoNativeSubDecoderPCM::GetBytePositionFromSampleOffset(int frame) const
{
    return BlockBytes(frame, m_format.blockAlign);
}

MeltoNativeSubDecoderADPCM::MeltoNativeSubDecoderADPCM(StreamCursorInterface* stream,
                                                       const NativeMusic* music,
                                                       NativePlaylistsManager* playlists)
    : MeltoNativeSubDecoder(stream, music, playlists)
{
    const int channels = m_format.channels;
    const int blockAlign = m_format.blockAlign;
    const bool ima = m_format.formatTag == kFormatIMAADPCM;
    m_maxFrames = ima ? ImaAdpcmBlockFrames(blockAlign, channels) : MsAdpcmBlockFrames(blockAlign, channels);
    // An IMA block has a 4-byte header per channel that carries one frame, then two samples per
    // byte: 2048 bytes in stereo give (2040 * 2) / 2 + 1 = 2041 frames. For the other format the
    // container states the number.
    m_framesPerBlock =
        ima ? ((blockAlign - 4 * channels) * 2) / channels + 1 : music->extension.samplesPerBlock;
    // Rules out a zero divisor in the block arithmetic and blocks of more frames than the sample
    // buffers hold. Returning here leaves m_raw null, which IsUsable reports.
    if (m_framesPerBlock < 1 || m_framesPerBlock > m_maxFrames)
    {
        MeltoLog("music container refused: its blocks do not hold their frames");
        return;
    }
    // Whole groups of 4 bytes per channel, so a block whose groups do not
    // fill it is read within the buffer.
    m_rawBytes = blockAlign + 4 * channels;
    for (Buffer& buffer : m_buffers)
    {
        buffer.samples = static_cast<int16_t*>(MeltoAlloc(sizeof(int16_t) * m_maxFrames * channels));
        if (!buffer.samples)
            return;
    }
    // Allocated last, so a non-null m_raw also means that the three sample buffers exist.
    m_raw = static_cast<unsigned char*>(MeltoAlloc(static_cast<std::size_t>(m_rawBytes)));
}

MeltoNativeSubDecoderADPCM::~MeltoNativeSubDecoderADPCM()
{
    for (Buffer& buffer : m_buffers)
        MeltoFree(buffer.samples);
    MeltoFree(m_raw);
}

void MeltoNativeSubDecoderADPCM::Reset()
{
    MeltoNativeSubDecoder::Reset();
    for (Buffer& buffer : m_buffers)
        buffer.count = buffer.readIndex = 0;
}

// Gives a slot a free, empty buffer, or -1 when all three are taken, in which case the slot's
// reads give nothing. The in-use flags live in m_play, so a restored snapshot brings back who owns
// which buffer, though not the samples.
int MeltoNativeSubDecoderADPCM::GetDecodingBuffer()
{
    for (int i = 0; i < 3; ++i)
    {
        if (!m_play.buffersInUse[i])
        {
            m_play.buffersInUse[i] = true;
            m_buffers[i].count = m_buffers[i].readIndex = 0;
            return i;
        }
    }
    return -1;
}

// Slots without a buffer pass -1, which is ignored.
void MeltoNativeSubDecoderADPCM::ReleaseDecodingBuffer(int index)
{
    if (index < 0 || index > 2)
        return;
    m_play.buffersInUse[index] = false;
    m_buffers[index].count = m_buffers[index].readIndex = 0;
}

// Rounds down to the start of the block: frame 5000 with 2041 frames and 2048 bytes per block is
// in block 2, at byte 4096.
uint32_t MeltoNativeSubDecoderADPCM::GetBytePositionFromSampleOffset(int frame) const
{
    return BlockBytes(frame / m_framesPerBlock, m_format.blockAlign);
}

void MeltoNativeSubDecoderADPCM::DecodeBlock(SegmentState& slot, int firstFrame, bool decode)
{
    Buffer& buffer = m_buffers[slot.decodingBuffer];
    const int64_t left = int64_t{Segment(slot).byteSize} - slot.bytePosition;
    const int want = static_cast<int>(std::clamp<int64_t>(left, 0, m_format.blockAlign));
    int got = want;
    if (decode)
    {
        got = want > 0 && PositionStream(slot) ? std::max(m_stream->Read(m_raw, want), 0) : 0;
        // The rest of the raw buffer is cleared, so a short last block is not completed with bytes
        // of the block read before it.
        std::memset(m_raw + got, 0, static_cast<std::size_t>(m_rawBytes - got));
    }
    slot.bytePosition += static_cast<uint32_t>(got);
    const int channels = m_format.channels;
    int frames = 0;
    if (m_format.formatTag == kFormatIMAADPCM)
        frames = decode ? DecodeImaAdpcmBlock(m_raw, got, channels, buffer.samples)
                        : ImaAdpcmBlockFrames(got, channels);
    else if (decode)
        frames = DecodeMsAdpcmBlock(m_raw, got, channels, m_music->extension.coefficients,
                                    m_music->extension.coefficientCount, buffer.samples);
    else
        frames = MsAdpcmBlockFrames(got, channels);
    // The last block can hold more frames than the segment has. With 5000 frames in all and a
    // block that starts at 4082, only 918 of its 2041 count.
    const int64_t cut = int64_t{Segment(slot).frameCount} - firstFrame;
    buffer.count = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(frames, cut), 0, m_maxFrames));
    buffer.readIndex = 0;
}

// A block decodes only from its header, so it is decoded whole and then entered at the right
// frame: frame 5000 is in block 2, which starts at 4082, so reading resumes at index 918.
void MeltoNativeSubDecoderADPCM::Resynchronise(SegmentState& slot, bool decode)
{
    const int frame = slot.framePosition;
    const int block = frame / m_framesPerBlock;
    slot.bytePosition = BlockBytes(block, m_format.blockAlign);
    DecodeBlock(slot, block * m_framesPerBlock, decode);
    Buffer& buffer = m_buffers[slot.decodingBuffer];
    buffer.readIndex = std::min(frame - block * m_framesPerBlock, buffer.count);
    slot.resynchronise = false;
}

// Delivers at most what is left of one decoded block, so callers repeat it. An exhausted buffer is
// refilled from the byte position, which already stands after the last block. A result of 0 means
// no buffer or no more data.
int MeltoNativeSubDecoderADPCM::Move(SegmentState& slot, int16_t* out, int frames, bool decode)
{
    if (slot.decodingBuffer < 0 || slot.decodingBuffer > 2)
        return 0;
    if (slot.resynchronise)
        Resynchronise(slot, decode);
    Buffer& buffer = m_buffers[slot.decodingBuffer];
    if (buffer.readIndex >= buffer.count)
        DecodeBlock(slot, slot.framePosition, decode);
    const int count = std::min(frames, buffer.count - buffer.readIndex);
    if (count <= 0)
        return 0;
    if (decode)
        std::memcpy(out, buffer.samples + buffer.readIndex * m_format.channels,
                    sizeof(int16_t) * count * m_format.channels);
    buffer.readIndex += count;
    slot.framePosition += count;
    return count;
}

int MeltoNativeSubDecoderADPCM::ReadFrames(SegmentState& slot, int16_t* out, int frames)
{
    int produced = 0;
    while (produced < frames)
    {
        const int got = Move(slot, out + produced * m_format.channels, frames - produced, true);
        if (got <= 0)
            break;
        produced += got;
    }
    return produced;
}

// Takes the same path as ReadFrames but only the counts move: nothing is read or decoded, apart
// from a loop's seek, which goes through SeekSlot.
int MeltoNativeSubDecoderADPCM::SkipFrames(SegmentState& slot, int frames)
{
    int produced = 0;
    while (produced < frames)
    {
        const int got = Move(slot, nullptr, frames - produced, false);
        if (got <= 0)
            break;
        produced += got;
    }
    return produced;
}

int MeltoNativeSubDecoderADPCM::SeekSlot(SegmentState& slot, int frame)
{
    if (frame < 0)
        frame = slot.startFrame;
    if (static_cast<uint32_t>(frame) > Segment(slot).frameCount || slot.decodingBuffer < 0)
        return -1;
    slot.framePosition = frame;
    // Decodes for real even during an emulated pass, so after a loop the buffer holds the samples
    // of the start frame's block.
    Resynchronise(slot, true);
    return 0;
}

} // namespace melto
