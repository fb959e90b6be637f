#include "physics/MovementModel.h"

CMovementModel::CMovementModel(CControlObject* owner, EPhysicsType type) : m_pOwner(owner), m_eType(type)
{
}

CMovementModel::~CMovementModel() = default;

void CMovementModel::Update(CLevel*, float step)
{
    m_afSteps[m_iStepCount % RecordedSteps] = step;
    ++m_iStepCount;
    m_dSteppedTime += step;
}

float CMovementModel::GetRecordedStep(int i) const
{
    const int kept = GetRecordedCount();
    if (i < 0 || i >= kept)
        return 0.0f;
    return m_afSteps[(m_iStepCount - kept + i) % RecordedSteps];
}
