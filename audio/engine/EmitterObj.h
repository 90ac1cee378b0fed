// One playing instance of a data source.
#pragma once

#include "audio/engine/Handle.h"
#include "audio/engine/LinearRamp.h"
#include "audio/output/DriverInterface.h"

namespace melto
{

class DataObj;

class EmitterObj : public Handlable
{
public:
    EmitterObj(int64_t id, int priority, int priorityBank, DriverSourceInterface* driverSource,
               DataObj* data);
    ~EmitterObj() override;

    void Update(float dt);
    // (state 3 and requested 3) or (state 0 and requested 0).
    bool IsDone();
    bool IsPlaying();
    // (done and no handle) or need to die or failed.
    bool ShouldDie();
    void SetGainModifier(float gain);

    int m_group = 0;
    int m_priority = 0;
    int m_priorityBank = 0;
    bool m_inBank = false;
    float m_gainModifier = 1.0f;
    int m_state = 0;
    int m_requestedState = 0;
    bool m_needToDie = false;
    DriverSourceInterface* m_driverSource = nullptr;
    DataObj* m_data = nullptr;
};

} // namespace melto
