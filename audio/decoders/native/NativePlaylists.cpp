/*
 * Decides which element of a music playlist plays next, and can look ahead at that answer or take
 * the last one back. The data is built from the outside in: a playlist fills a slot, then gets its
 * groups, then its elements, which the groups hold by index. A request passes from the manager to
 * one playlist, which asks its groups in the order its mode sets until one answers an index; that
 * index becomes a pointer to the stored element. Playlists and groups keep one set of previous
 * values beside their counters, so a single step can be undone.
 */
#include "audio/decoders/native/NativePlaylists.h"

#include <algorithm>
#include <cstdlib>

namespace melto
{

// The previous counters start equal to the current ones, so stepping back before the first pick
// leaves the counts as they are.
SegmentGroup::SegmentGroup(int selectMode, int loopCount, int playCount)
    : m_selectMode(selectMode), m_loopCount(loopCount), m_playCount(playCount), m_loopsLeft(loopCount),
      m_playsLeft(playCount), m_previousLoopsLeft(loopCount), m_previousPlaysLeft(playCount)
{
}

// Leaves out the select mode and the configured loop and play counts: they belong to the contents,
// not to the play state.
void SegmentGroup::CopyCounters(const SegmentGroup& other)
{
    m_valid = other.m_valid;
    m_loopsLeft = other.m_loopsLeft;
    m_playsLeft = other.m_playsLeft;
    m_previousLoopsLeft = other.m_previousLoopsLeft;
    m_previousPlaysLeft = other.m_previousPlaysLeft;
}

// Walks the elements in order; each answer costs one play and each full pass one loop. With
// elements 0 and 1, two loops and three plays it answers 0, 1, 0 and then -1, because the plays
// run out before the second pass ends.
int SequentialGroup::GetGroupElementPosition()
{
    if (m_playsLeft <= 0 || m_loopsLeft <= 0 || m_elements.empty())
        return -1;
    const int answer = m_elements[m_nextIndex];
    // Saved only after the test above, so a call that answers -1 leaves the last step available
    // for undoing.
    m_previousPlaysLeft = m_playsLeft;
    m_previousLoopsLeft = m_loopsLeft;
    m_previousIndex = m_nextIndex;
    --m_playsLeft;
    if (++m_nextIndex >= static_cast<int>(m_elements.size()))
    {
        --m_loopsLeft;
        m_nextIndex = 0;
    }
    return answer;
}

int SequentialGroup::PeekAtNextGroupElement(GroupPeekMode mode)
{
    if (m_elements.empty() || m_playsLeft <= 0)
        return -1;
    // Looks as if the loops had been refilled, so the loops left don't count here; the plays still
    // do, because a playlist loop does not refill them.
    if (mode == GROUP_PEEK_AS_RESET)
        return m_elements[0];
    return m_loopsLeft > 0 ? m_elements[m_nextIndex] : -1;
}

// A reset refills the play count unless the caller keeps it; the count
// before the refill is kept for stepping back.
void SegmentGroup::RefillPlays(int keepPlays)
{
    if (keepPlays != 0)
        return;
    m_previousPlaysLeft = m_playsLeft;
    m_playsLeft = m_playCount;
}

void SequentialGroup::Reset(int keepPlays)
{
    m_previousLoopsLeft = m_loopsLeft;
    m_previousIndex = m_nextIndex;
    m_loopsLeft = m_loopCount;
    m_nextIndex = 0;
    RefillPlays(keepPlays);
}

void SequentialGroup::SetState(const SegmentGroup& other)
{
    // The cast is unchecked: the caller must have made sure that both groups are of the same kind,
    // as SameShape does.
    const auto& group = static_cast<const SequentialGroup&>(other);
    CopyCounters(group);
    m_nextIndex = group.m_nextIndex;
    m_previousIndex = group.m_previousIndex;
}

void SequentialGroup::SetToPreviousState()
{
    m_loopsLeft = m_previousLoopsLeft;
    m_playsLeft = m_previousPlaysLeft;
    m_nextIndex = m_previousIndex;
}

// A negative no-repeat length starts at 0; for -1, AddElement then raises it by one per element
// until it equals the element count.
RandomGroup::RandomGroup(int loopCount, int playCount, int noRepeat)
    : SegmentGroup(1, loopCount, playCount), m_noRepeatRead(noRepeat), m_noRepeat(noRepeat < 0 ? 0 : noRepeat)
{
}

void RandomGroup::AddElement(int elementIndex, int weight)
{
    // A negative weight counts as 0, so the total weight cannot drop below the sum that the draw
    // walks through.
    Activate({elementIndex, std::max(weight, 0)});
    ++m_elementCount;
    ++m_picksLeft;
    if (m_noRepeatRead == -1)
        ++m_noRepeat;
    if (m_choice < 0)
        m_choice = GetActiveElementIndex();
}

// Together with Deactivate this keeps the total weight equal to the sum over the active elements,
// which the weighted draw relies on. The new element goes to the back, and SetToPreviousState
// depends on finding it there.
void RandomGroup::Activate(const RandomGroupElement& element)
{
    m_active.push_back(element);
    m_totalWeight += element.weight;
}

// Takes the element out of the active ones; its place goes to the last one.
RandomGroupElement RandomGroup::Deactivate(int elementIndex)
{
    for (RandomGroupElement& slot : m_active)
    {
        if (slot.elementIndex != elementIndex)
            continue;
        // Copied before the slot is overwritten, as the weight is still needed for the total and
        // for the history.
        const RandomGroupElement element = slot;
        slot = m_active.back();
        m_active.pop_back();
        m_totalWeight -= element.weight;
        return element;
    }
    return {elementIndex, 0};
}

int RandomGroup::GetActiveElementIndex() const
{
    if (m_active.empty())
        return -1;
    if (m_totalWeight <= 0)
        return m_active[static_cast<std::size_t>(std::rand()) % m_active.size()].elementIndex;
    // Each element owns a stretch of the total as long as its weight. With weights 1 and 3, r runs
    // from 0 to 3: 0 gives the first element, 1 to 3 the second. A weight of 0 owns no stretch and
    // is passed over.
    const int64_t r = std::rand() % m_totalWeight;
    int64_t sum = 0;
    for (const RandomGroupElement& element : m_active)
    {
        sum += element.weight;
        if (r < sum)
            return element.elementIndex;
    }
    return m_active.back().elementIndex;
}

int RandomGroup::GetGroupElementPosition()
{
    if (m_playsLeft <= 0 || m_loopsLeft <= 0 || m_choice < 0)
        return -1;
    const int answer = m_choice;
    // The answer leaves the active elements before the next draw, so it cannot follow itself. With
    // a no-repeat length of 1 and A in the history, picking B makes the history A, B; that is one
    // too many, so A becomes active again. With length 0 nothing is held back.
    if (m_noRepeat > 0)
    {
        m_history.push_back(Deactivate(answer));
        // Remembered for SetToPreviousState, which must know whether this pick also returned an
        // old element.
        m_cameBack = static_cast<int>(m_history.size()) > m_noRepeat;
        if (m_cameBack)
        {
            Activate(m_history.front());
            m_history.erase(m_history.begin());
        }
    }
    m_previousPlaysLeft = m_playsLeft--;
    m_previousLoopsLeft = m_loopsLeft;
    m_previousPicksLeft = m_picksLeft;
    m_previousChoice = answer;
    // A pass ends after as many picks as the group has elements; the next
    // pass starts with a full count.
    if (--m_picksLeft <= 0)
    {
        --m_loopsLeft;
        m_picksLeft = m_elementCount;
    }
    // Drawn now and not at the next call, so that a peek in between can tell exactly what the next
    // pick will answer.
    m_choice = GetActiveElementIndex();
    return answer;
}

int RandomGroup::PeekAtNextGroupElement(GroupPeekMode mode)
{
    if (m_playsLeft <= 0 || (mode == GROUP_PEEK_AS_IS && m_loopsLeft <= 0))
        return -1;
    return m_choice;
}

void RandomGroup::Reset(int keepPlays)
{
    // The history has to return before a new choice is drawn: after three picks from three
    // elements with a no-repeat length of 3, no element is active and the choice is -1.
    for (const RandomGroupElement& element : m_history)
        Activate(element);
    m_history.clear();
    m_previousChoice = m_choice;
    m_previousLoopsLeft = m_loopsLeft;
    m_loopsLeft = m_loopCount;
    m_previousPicksLeft = m_picksLeft;
    m_picksLeft = m_elementCount;
    m_cameBack = false;
    // A choice still standing stays, so that a look ahead across the reset
    // tells what comes.
    if (m_choice < 0)
        m_choice = GetActiveElementIndex();
    RefillPlays(keepPlays);
}

void RandomGroup::SetState(const SegmentGroup& other)
{
    // Needs a group of the same kind and contents; the element count and no-repeat length are not
    // copied.
    const auto& group = static_cast<const RandomGroup&>(other);
    CopyCounters(group);
    m_active = group.m_active;
    m_history = group.m_history;
    m_choice = group.m_choice;
    m_totalWeight = group.m_totalWeight;
    m_picksLeft = group.m_picksLeft;
    m_previousChoice = group.m_previousChoice;
    m_previousPicksLeft = group.m_previousPicksLeft;
    m_cameBack = group.m_cameBack;
}

void RandomGroup::SetToPreviousState()
{
    m_loopsLeft = m_previousLoopsLeft;
    m_playsLeft = m_previousPlaysLeft;
    m_picksLeft = m_previousPicksLeft;
    // Undoes the moves of the last pick in reverse order. If an element came back, it is the last
    // active one, since Activate appends; it becomes the oldest in the history again, and then the
    // picked element returns from the history's end.
    if (m_noRepeat > 0 && !m_history.empty())
    {
        if (m_cameBack && !m_active.empty())
        {
            const RandomGroupElement back = m_active.back();
            m_active.pop_back();
            m_totalWeight -= back.weight;
            m_history.insert(m_history.begin(), back);
        }
        Activate(m_history.back());
        m_history.pop_back();
    }
    m_cameBack = false;
    // The element taken back is the choice again, so the next pick repeats it instead of drawing
    // anew.
    m_choice = m_previousChoice;
}

NativePlaylist::NativePlaylist(const PlaylistInfos& infos)
    : m_mode(infos.mode), m_loopCount(infos.loopCount), m_loopsLeft(infos.loopCount)
{
}

NativePlaylist::NativePlaylist(const NativePlaylist& other)
    : MeltoAllocated(), m_valid(other.m_valid), m_mode(other.m_mode), m_loopCount(other.m_loopCount),
      m_currentGroup(other.m_currentGroup), m_currentElement(other.m_currentElement),
      m_loopsLeft(other.m_loopsLeft), m_previousGroup(other.m_previousGroup),
      m_previousElement(other.m_previousElement), m_previousLoopsLeft(other.m_previousLoopsLeft),
      m_answerGroup(other.m_answerGroup), m_elements(other.m_elements)
{
    // The groups carry play state and are deleted by their playlist, so a copy needs clones of its
    // own; shared pointers would mix the positions and be deleted twice.
    for (const SegmentGroup* group : other.m_groups)
    {
        SegmentGroup* copy = group->Clone();
        if (!copy)
            m_valid = false;
        else
            m_groups.push_back(copy);
    }
}

NativePlaylist::~NativePlaylist()
{
    for (SegmentGroup* group : m_groups)
        delete group;
}

bool NativePlaylist::AddGroup(const GroupInfos& infos)
{
    // In mode 1 a group makes a single pass for each loop of the playlist, whatever loop count its
    // record holds.
    const int loopCount = m_mode == 1 ? 1 : infos.loopCount;
    SegmentGroup* group =
        infos.selectMode != 0
            ? static_cast<SegmentGroup*>(new RandomGroup(loopCount, infos.playCount, infos.noRepeat))
            : new SequentialGroup(0, loopCount, infos.playCount);
    if (!group)
        return m_valid = false;
    m_groups.push_back(group);
    return true;
}

bool NativePlaylist::AddPlaylistElement(const PlaylistElementInfos& infos)
{
    // Groups name elements by their place in the playlist.
    if (infos.groupIndex < 0 || infos.groupIndex >= static_cast<int>(m_groups.size()) ||
        infos.elementIndex != static_cast<int>(m_elements.size()))
        return m_valid = false;
    m_elements.push_back({infos.segmentIndex, 0, infos.startMode, infos.endMode, infos.loopCount});
    m_groups[infos.groupIndex]->AddElement(infos.elementIndex, infos.weight);
    return m_valid = m_groups[infos.groupIndex]->IsValid();
}

void NativePlaylist::ResetGroups(int keepPlays)
{
    for (SegmentGroup* group : m_groups)
        group->Reset(keepPlays);
}

// Asks the groups from the current one on; past the last group the playlist
// loops. A group exhausted by its play count is passed over, so the playlist
// ends only when a whole round of its groups has nothing left.
int NativePlaylist::AskCurrentGroupMode0()
{
    // The bound covers the rest of the current round and one whole round after it. With two groups
    // that is at most five questions, which ends the search when the groups are out of plays
    // though loops remain.
    const int count = static_cast<int>(m_groups.size());
    for (int asked = 0; asked <= 2 * count; ++asked)
    {
        m_answerGroup = m_currentGroup;
        const int answer = m_groups[m_currentGroup]->GetGroupElementPosition();
        if (answer != -1)
            return answer;
        if (++m_currentGroup >= count)
        {
            m_currentGroup = 0;
            --m_loopsLeft;
            // Loops come back, plays don't. A sequential group of two elements with one loop and
            // three plays gives both elements in the first playlist loop, one in the second and
            // none after that.
            ResetGroups(1);
        }
        if (m_loopsLeft <= 0)
            return -1;
    }
    return -1;
}

// Takes one element from each group in rotation and skips exhausted ones. Groups holding A, B and
// C alone, with enough plays, give A, C, B; only when no group answers does the playlist loop end
// and the rotation restart at group 0.
int NativePlaylist::AskGroupsInTurn()
{
    const int count = static_cast<int>(m_groups.size());
    for (int k = 0; k < count; ++k)
    {
        const int group = (m_currentGroup + k) % count;
        const int answer = m_groups[group]->GetGroupElementPosition();
        if (answer >= 0)
        {
            m_answerGroup = group;
            m_currentGroup = (group + 1) % count;
            return answer;
        }
    }
    --m_loopsLeft;
    ResetGroups(1);
    m_currentGroup = 0;
    if (m_loopsLeft <= 0)
        return -1;
    m_answerGroup = 0;
    m_currentGroup = count > 1 ? 1 : 0;
    return m_groups[0]->GetGroupElementPosition();
}

// Turns -1 into null and leaves the current element untouched, so GetCurrentElement still tells
// the last one after the playlist has ended. The pointer leads into the playlist's own storage.
const PlaylistElement* NativePlaylist::TakeElement(int answer)
{
    if (answer < 0 || answer >= static_cast<int>(m_elements.size()))
        return nullptr;
    m_currentElement = answer;
    return &m_elements[answer];
}

const PlaylistElement* NativePlaylist::GetPlaylistElement()
{
    if (m_loopsLeft <= 0 || m_groups.empty())
        return nullptr;
    // Saved before the groups are asked, because asking may move the current group and use up a
    // loop.
    m_previousGroup = m_currentGroup;
    m_previousElement = m_currentElement;
    m_previousLoopsLeft = m_loopsLeft;
    return TakeElement(m_mode == 1 ? AskGroupsInTurn() : AskCurrentGroupMode0());
}

// Changes no position, but answers null once the loops are used up, unlike GetCurrentElement.
const PlaylistElement* NativePlaylist::GetPlaylistElement(int index) const
{
    if (m_loopsLeft <= 0 || index < 0 || index >= static_cast<int>(m_elements.size()))
        return nullptr;
    return &m_elements[index];
}

const PlaylistElement* NativePlaylist::GetCurrentElement() const
{
    if (m_currentElement < 0 || m_currentElement >= static_cast<int>(m_elements.size()))
        return nullptr;
    return &m_elements[m_currentElement];
}

int NativePlaylist::PeekMode0() const
{
    const int count = static_cast<int>(m_groups.size());
    const int answer = m_groups[m_currentGroup]->PeekAtNextGroupElement(GROUP_PEEK_AS_IS);
    if (answer >= 0)
        return answer;
    if (m_currentGroup + 1 < count)
        return m_groups[m_currentGroup + 1]->PeekAtNextGroupElement(GROUP_PEEK_AS_IS);
    // The loop in progress is still counted, so 1 left means that no further one follows.
    // Otherwise group 0 is asked as it will stand after the reset that hasn't happened yet.
    return m_loopsLeft <= 1 ? -1 : m_groups[0]->PeekAtNextGroupElement(GROUP_PEEK_AS_RESET);
}

// Follows the order of AskGroupsInTurn without moving the rotation or spending plays.
int NativePlaylist::PeekMode1() const
{
    const int count = static_cast<int>(m_groups.size());
    for (int k = 0; k < count; ++k)
    {
        const int answer = m_groups[(m_currentGroup + k) % count]->PeekAtNextGroupElement(GROUP_PEEK_AS_IS);
        if (answer >= 0)
            return answer;
    }
    return m_loopsLeft <= 1 ? -1 : m_groups[0]->PeekAtNextGroupElement(GROUP_PEEK_AS_RESET);
}

const PlaylistElement* NativePlaylist::PeekAtNextElement() const
{
    if (m_loopsLeft <= 0 || m_groups.empty())
        return nullptr;
    const int answer = m_mode == 1 ? PeekMode1() : PeekMode0();
    return GetPlaylistElement(answer);
}

void NativePlaylist::Reset()
{
    m_previousGroup = m_currentGroup;
    m_previousElement = m_currentElement;
    m_previousLoopsLeft = m_loopsLeft;
    m_currentGroup = 0;
    m_currentElement = 0;
    m_loopsLeft = m_loopCount;
    m_answerGroup = -1;
    // A restart refills the plays too, unlike the reset between two loops.
    ResetGroups(0);
}

void NativePlaylist::SetToPreviousState()
{
    if (m_answerGroup >= 0 && m_answerGroup < static_cast<int>(m_groups.size()))
        m_groups[m_answerGroup]->SetToPreviousState();
    m_currentGroup = m_previousGroup;
    m_currentElement = m_previousElement;
    m_loopsLeft = m_previousLoopsLeft;
    // Keeps a second call from undoing the group again, which in a random group would pull one
    // more element out of the history.
    m_answerGroup = -1;
}

// Guards the unchecked casts and the shared index in TakePosition. Segments, weights and counters
// are not compared.
bool NativePlaylist::SameShape(const NativePlaylist& other) const
{
    if (m_groups.size() != other.m_groups.size() || m_elements.size() != other.m_elements.size())
        return false;
    for (std::size_t i = 0; i < m_groups.size(); ++i)
    {
        if (m_groups[i]->IsRandom() != other.m_groups[i]->IsRandom() ||
            m_groups[i]->ElementCount() != other.m_groups[i]->ElementCount())
            return false;
    }
    return true;
}

void NativePlaylist::TakePosition(const NativePlaylist& other)
{
    m_currentGroup = other.m_currentGroup;
    m_currentElement = other.m_currentElement;
    m_loopsLeft = other.m_loopsLeft;
    m_previousGroup = other.m_previousGroup;
    m_previousElement = other.m_previousElement;
    m_previousLoopsLeft = other.m_previousLoopsLeft;
    m_answerGroup = other.m_answerGroup;
    for (std::size_t i = 0; i < m_groups.size(); ++i)
        m_groups[i]->SetState(*other.m_groups[i]);
}

void NativePlaylist::SetState(const NativePlaylist& other)
{
    m_valid = other.m_valid;
    m_mode = other.m_mode;
    m_loopCount = other.m_loopCount;
    TakePosition(other);
}

NativePlaylistsManager::NativePlaylistsManager(const NativePlaylistsManager& other)
    : MeltoAllocated(), m_valid(other.m_valid), m_second(other.m_second)
{
    for (const NativePlaylist* playlist : other.m_playlists)
    {
        // An empty slot is copied as null, so that the playlists keep their indices.
        NativePlaylist* copy = playlist ? new NativePlaylist(*playlist) : nullptr;
        if (playlist && (!copy || !copy->IsValid()))
            m_valid = false;
        m_playlists.push_back(copy);
    }
}

NativePlaylistsManager::~NativePlaylistsManager()
{
    for (NativePlaylist* playlist : m_playlists)
        delete playlist;
}

// Must come before AddPlaylist, which only fills slots that exist here.
void NativePlaylistsManager::Init(int count)
{
    if (count < 0)
        m_valid = false;
    else
        m_playlists.assign(static_cast<std::size_t>(count), nullptr);
}

NativePlaylist* NativePlaylistsManager::At(int playlist) const
{
    if (playlist < 0 || playlist >= static_cast<int>(m_playlists.size()))
        return nullptr;
    return m_playlists[playlist];
}

void NativePlaylistsManager::AddPlaylist(int index, const PlaylistInfos& infos)
{
    // A second record for the same index is refused, since it would overwrite the only pointer to
    // the first playlist.
    if (index < 0 || index >= static_cast<int>(m_playlists.size()) || m_playlists[index])
    {
        m_valid = false;
        return;
    }
    m_playlists[index] = new NativePlaylist(infos);
    if (!m_playlists[index])
        m_valid = false;
}

// The playlist must have been added before. One failing record marks the whole manager invalid,
// and the later Add calls don't clear that.
void NativePlaylistsManager::AddGroup(const GroupInfos& infos)
{
    NativePlaylist* playlist = At(infos.playlistIndex);
    if (!playlist || !playlist->AddGroup(infos))
        m_valid = false;
}

void NativePlaylistsManager::AddPlaylistElement(const PlaylistElementInfos& infos)
{
    NativePlaylist* playlist = At(infos.playlistIndex);
    if (!playlist || !playlist->AddPlaylistElement(infos))
        m_valid = false;
}

const PlaylistElement* NativePlaylistsManager::GetPlaylistElement(int playlist, int mode, int index)
{
    NativePlaylist* list = At(playlist);
    if (!list)
        return nullptr;
    switch (mode)
    {
    case PLAYLIST_NEXT:
        return list->GetPlaylistElement();
    case PLAYLIST_CURRENT:
        return list->GetCurrentElement();
    case PLAYLIST_AT_INDEX:
        return list->GetPlaylistElement(index);
    default:
        return nullptr;
    }
}

const PlaylistElement* NativePlaylistsManager::PeekAtNextPlaylistElement(int playlist) const
{
    const NativePlaylist* list = At(playlist);
    return list ? list->PeekAtNextElement() : nullptr;
}

void NativePlaylistsManager::ResetPlaylist(int playlist)
{
    if (NativePlaylist* list = At(playlist))
        list->Reset();
}

void NativePlaylistsManager::SetPlaylistToPreviousState(int playlist)
{
    if (NativePlaylist* list = At(playlist))
        list->SetToPreviousState();
}

// Lets another playlist go on from the place this one has reached. The target keeps its own
// elements, mode and loop count; playlists of different shape are left as they are.
void NativePlaylistsManager::TransposePlaylistParameters(int from, int to)
{
    NativePlaylist* source = At(from);
    NativePlaylist* target = At(to);
    if (from == to || !source || !target || !target->SameShape(*source))
        return;
    target->TakePosition(*source);
}

void NativePlaylistsManager::SetState(const NativePlaylistsManager& other)
{
    m_valid = other.m_valid;
    m_second = other.m_second;
    for (std::size_t i = 0; i < m_playlists.size() && i < other.m_playlists.size(); ++i)
    {
        // Pairs that are missing on one side or differ in shape keep their present state.
        if (m_playlists[i] && other.m_playlists[i] && m_playlists[i]->SameShape(*other.m_playlists[i]))
            m_playlists[i]->SetState(*other.m_playlists[i]);
    }
}

} // namespace melto
