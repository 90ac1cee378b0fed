#pragma once

#include "audio/io/MeltoAllocated.h"

#include <cstdint>
#include <vector>

namespace melto
{

template <class T> using MeltoVector = std::vector<T, MeltoAllocator<T>>;

// Records of the music container that build the playlists.
struct PlaylistInfos
{
    int32_t mode = 0; // 0 groups one after the other, 1 one element from each group in turn
    int32_t loopCount = 1;
};

struct GroupInfos
{
    int32_t playlistIndex = 0;
    int32_t unused = 0;
    int32_t selectMode = 0; // 0 sequential, otherwise random
    int32_t noRepeat = 0;   // random groups; -1: the group's element count
    int32_t loopCount = 1;
    int32_t playCount = 1;
};

struct PlaylistElementInfos
{
    int32_t playlistIndex = 0;
    int32_t elementIndex = 0;
    int32_t groupIndex = 0;
    int32_t segmentIndex = 0;
    int32_t startMode = 0;
    int32_t endMode = 0;
    int32_t loopCount = 1;
    int32_t weight = 1;
};

// One entry of a playlist: a segment and how to play it.
struct PlaylistElement
{
    int32_t segmentIndex = -1;
    int32_t type = 0; // the type of the transition rule that started it
    int32_t startMode = 0;
    int32_t endMode = 0;
    int32_t loopCount = 1;
};

struct RandomGroupElement
{
    int32_t elementIndex = 0;
    int32_t weight = 0;
};

enum GroupPeekMode : int
{
    GROUP_PEEK_AS_IS = 0,
    GROUP_PEEK_AS_RESET = 1,
};

// A group of a playlist: answers the index (in its playlist) of the element
// that plays next, or -1 when it is exhausted.
class SegmentGroup : public MeltoAllocated
{
public:
    SegmentGroup(int selectMode, int loopCount, int playCount);
    virtual ~SegmentGroup() = default;

    virtual int GetGroupElementPosition() = 0;
    virtual int PeekAtNextGroupElement(GroupPeekMode mode) = 0;
    // 1 keeps the plays left, 0 restores them too.
    virtual void Reset(int keepPlays) = 0;
    // Takes the whole play state of a group of the same kind and contents.
    virtual void SetState(const SegmentGroup& other) = 0;
    virtual void SetToPreviousState() = 0;
    virtual SegmentGroup* Clone() const = 0;
    virtual void AddElement(int elementIndex, int weight) = 0;
    virtual int ElementCount() const = 0;

    bool IsValid() const { return m_valid; }
    bool IsRandom() const { return m_selectMode != 0; }

protected:
    void CopyCounters(const SegmentGroup& other);
    void RefillPlays(int keepPlays);

    bool m_valid = true;
    int32_t m_selectMode;
    int32_t m_loopCount;
    int32_t m_playCount;
    int32_t m_loopsLeft;
    int32_t m_playsLeft;
    int32_t m_previousLoopsLeft;
    int32_t m_previousPlaysLeft;
};

class SequentialGroup : public SegmentGroup
{
public:
    using SegmentGroup::SegmentGroup;

    int GetGroupElementPosition() override;
    int PeekAtNextGroupElement(GroupPeekMode mode) override;
    void Reset(int keepPlays) override;
    void SetState(const SegmentGroup& other) override;
    void SetToPreviousState() override;
    SegmentGroup* Clone() const override { return new SequentialGroup(*this); }
    void AddElement(int elementIndex, int) override { m_elements.push_back(elementIndex); }
    int ElementCount() const override { return static_cast<int>(m_elements.size()); }

private:
    MeltoVector<int32_t> m_elements;
    int32_t m_nextIndex = 0;
    int32_t m_previousIndex = 0;
};

// Weighted random choice; an element chosen stays out of the choice for the
// next no-repeat-length picks. The choice is kept as the element itself, so
// that going back a step restores it whatever the order of the others.
class RandomGroup : public SegmentGroup
{
public:
    RandomGroup(int loopCount, int playCount, int noRepeat);

    int GetGroupElementPosition() override;
    int PeekAtNextGroupElement(GroupPeekMode mode) override;
    void Reset(int keepPlays) override;
    void SetState(const SegmentGroup& other) override;
    void SetToPreviousState() override;
    SegmentGroup* Clone() const override { return new RandomGroup(*this); }
    void AddElement(int elementIndex, int weight) override;
    int ElementCount() const override { return m_elementCount; }

private:
    // Chooses among the active elements by weight (evenly when every weight
    // is 0); -1 when none is active.
    int GetActiveElementIndex() const;
    void Activate(const RandomGroupElement& element);
    RandomGroupElement Deactivate(int elementIndex);

    MeltoVector<RandomGroupElement> m_active;
    MeltoVector<RandomGroupElement> m_history; // oldest first
    int32_t m_elementCount = 0;
    int32_t m_noRepeatRead;
    int32_t m_noRepeat;
    int32_t m_choice = -1; // element index, -1: none
    int64_t m_totalWeight = 0;
    int32_t m_picksLeft = 0;
    int32_t m_previousChoice = -1;
    int32_t m_previousPicksLeft = 0;
    bool m_cameBack = false;
};

class NativePlaylist : public MeltoAllocated
{
public:
    explicit NativePlaylist(const PlaylistInfos& infos);
    NativePlaylist(const NativePlaylist& other);
    NativePlaylist& operator=(const NativePlaylist&) = delete;
    ~NativePlaylist();

    bool AddGroup(const GroupInfos& infos);
    bool AddPlaylistElement(const PlaylistElementInfos& infos);
    // The next element, or null once the playlist has ended.
    const PlaylistElement* GetPlaylistElement();
    const PlaylistElement* GetPlaylistElement(int index) const;
    const PlaylistElement* GetCurrentElement() const;
    const PlaylistElement* PeekAtNextElement() const;
    void Reset();
    void SetToPreviousState();
    // Everything but the contents: mode, loops, positions and group states.
    void SetState(const NativePlaylist& other);
    // The positions and group states only (both playlists must match).
    void TakePosition(const NativePlaylist& other);
    // Same groups, in the same order and of the same kinds.
    bool SameShape(const NativePlaylist& other) const;
    bool IsValid() const { return m_valid; }

private:
    int AskCurrentGroupMode0();
    int AskGroupsInTurn();
    const PlaylistElement* TakeElement(int answer);
    void ResetGroups(int keepPlays);
    int PeekMode0() const;
    int PeekMode1() const;

    bool m_valid = true;
    int32_t m_mode;
    int32_t m_loopCount;
    int32_t m_currentGroup = 0;
    int32_t m_currentElement = 0;
    int32_t m_loopsLeft;
    int32_t m_previousGroup = 0;
    int32_t m_previousElement = 0;
    int32_t m_previousLoopsLeft = 0;
    int32_t m_answerGroup = -1; // the group that gave the current element
    MeltoVector<SegmentGroup*> m_groups;
    MeltoVector<PlaylistElement> m_elements;
};

enum PlaylistElementMode : int
{
    PLAYLIST_NEXT = 0,
    PLAYLIST_CURRENT = 1,
    PLAYLIST_AT_INDEX = 2,
};

// All the playlists of one music file. Every cursor and every snapshot of a
// cursor owns a copy.
class NativePlaylistsManager : public MeltoAllocated
{
public:
    NativePlaylistsManager() = default;
    NativePlaylistsManager(const NativePlaylistsManager& other);
    NativePlaylistsManager& operator=(const NativePlaylistsManager&) = delete;
    ~NativePlaylistsManager();

    void Init(int count);
    void AddPlaylist(int index, const PlaylistInfos& infos);
    void AddGroup(const GroupInfos& infos);
    void AddPlaylistElement(const PlaylistElementInfos& infos);
    bool IsValid() const { return m_valid; }
    int GetNbPlaylists() const { return static_cast<int>(m_playlists.size()); }

    const PlaylistElement* GetPlaylistElement(int playlist, int mode, int index = 0);
    const PlaylistElement* PeekAtNextPlaylistElement(int playlist) const;
    void ResetPlaylist(int playlist);
    void SetPlaylistToPreviousState(int playlist);
    void TransposePlaylistParameters(int from, int to);
    // Takes the play state of a copy of the same playlists.
    void SetState(const NativePlaylistsManager& other);

private:
    NativePlaylist* At(int playlist) const;

    bool m_valid = true;
    int32_t m_second = 0;
    MeltoVector<NativePlaylist*> m_playlists;
};

} // namespace melto
