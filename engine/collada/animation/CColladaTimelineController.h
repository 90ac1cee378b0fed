#pragma once

#include "engine/scene/ITimelineController.h"

#include <cstdint>
#include <vector>

namespace travik::collada
{

// One clip of a clip library: its name (text owned by the database image)
// and its range in milliseconds.
struct STimelineClip
{
    const char* name = nullptr;
    std::int32_t start = 0;
    std::int32_t end = 0;
};

// Turns the scene clock into an animator's playing time over a range of
// milliseconds: a clip of the library or a range set by hand, at a speed
// that may be negative, looping or stopping at the end. The playing position
// is kept in float seconds; the millisecond time is derived from it.
class CTimelineController : public scene::ITimelineController
{
public:
    using EndCallback = void (*)(CTimelineController* controller, void* userData);

    CTimelineController() = default;

    virtual void update(std::int32_t clockMs);
    virtual void jumpTo(std::int32_t ms);
    // An index outside the library changes nothing.
    void setClip(std::int32_t index) override;
    std::int32_t setClip(const char* name) override;
    std::int32_t getClipIndex(const char* name) const override;
    virtual std::int32_t getClipCount() const { return static_cast<std::int32_t>(m_clips.size()); }
    // Clip i's range and name; 0 (null) for an index outside the library.
    virtual std::int32_t getClipStart(std::int32_t i) const;
    virtual std::int32_t getClipEnd(std::int32_t i) const;
    virtual std::int32_t getClipLength(std::int32_t i) const { return getClipEnd(i) - getClipStart(i); }
    virtual const char* getClipName(std::int32_t i) const;
    virtual std::int32_t getCurrentClipStart() const { return getClipStart(m_clip); }
    virtual std::int32_t getCurrentClipEnd() const { return getClipEnd(m_clip); }
    virtual std::int32_t getCurrentClipLength() const { return getClipLength(m_clip); }
    virtual std::int32_t getCurrentClipIndex() const { return m_clip; }
    virtual void setLoop(bool loop) { m_loop = loop; }
    virtual bool getLoop() const { return m_loop; }
    virtual void setScale(float scale) { m_scale = scale; }
    virtual float getScale() const { return m_scale; }
    // Sets the range only while the controller plays no clip library.
    virtual void setRange(std::int32_t start, std::int32_t end, bool jump);
    // Stores the range in milliseconds only.
    void init(std::int32_t start, std::int32_t end)
    {
        m_rangeStart = start;
        m_rangeEnd = end;
    }

    // The library whose clips setClip chooses from; empty for none.
    void setClipLibrary(std::vector<STimelineClip> clips) { m_clips = std::move(clips); }
    bool hasClipLibrary() const { return !m_clips.empty(); }
    void setEndCallback(EndCallback callback, void* userData)
    {
        m_endCallback = callback;
        m_endUserData = userData;
    }

    std::int32_t getCurrentTime() const { return m_currentTime; }
    float getCurrentSeconds() const { return m_currentSeconds; }
    std::int32_t getRangeStart() const { return m_rangeStart; }
    std::int32_t getRangeEnd() const { return m_rangeEnd; }

private:
    void setSeconds();
    void endReached();

    std::int32_t m_currentTime = 0;
    EndCallback m_endCallback = nullptr;
    void* m_endUserData = nullptr;
    std::int32_t m_rangeStart = 0;
    std::int32_t m_rangeEnd = 0;
    bool m_loop = true;
    float m_rangeStartSeconds = 0.0f;
    float m_rangeLengthSeconds = 0.0f;
    float m_lastRealTime = 0.0f;
    float m_currentSeconds = 0.0f;
    float m_scale = 1.0f;
    std::vector<STimelineClip> m_clips;
    std::int32_t m_clip = 0;
    bool m_endReached = false;
    bool m_started = false;
};

} // namespace travik::collada
