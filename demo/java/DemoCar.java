// The demo's car: a vehicle (physics type 2) on the four wheels of its mesh that drives a lap
// round the ragdoll's steps with its front wheels turned right (a positive angle steers to the
// car's right: clockwise seen from above), and says where it is now and then. Stuck, it stops,
// and says so once: the engine goes on calling OnVehicleCrash every step it stays stuck, and those
// calls are counted on the line that says where it is.
public class DemoCar extends MeshObject
{
    // Tuned to drive round the steps without touching them at 60 frames a second and more (the
    // demo's recorded run steps 100 times a second); its grippy tyres tip it over in tighter turns.
    static final float fSpeed = 700.0f;
    static final float fSteering = 30.0f;
    int nFrames = 0;
    int nCrashes = 0;

    public void OnCreate()
    {
        EnableRendering(true);
        SetPhysicsType(2);
        if (!GetPhysicsActive())
        {
            LogLine("DemoCar: the mesh makes no vehicle");
            return;
        }
        SetFrictionWheels(200.0f);
        SetFrictionWheels2(200.0f);
        SetFrictionCross(1.0f);
        SetSpeedValue(fSpeed);
        SetWheelsAngle(fSteering);
    }

    public void OnFrame()
    {
        if (++nFrames % 60 == 0)
        {
            Vector at = GetPosition();
            LogLine("DemoCar: at (" + Math.round(at.fX) + ", " + Math.round(at.fY) + ", " + Math.round(at.fZ)
                    + ") after " + nFrames + " frames" + (nCrashes > 1 ? ", stuck (" + nCrashes + " times)" : ""));
        }
    }

    public void OnVehicleCrash()
    {
        if (nCrashes++ > 0)
            return;
        LogLine("DemoCar: stuck; it stops");
        SetSpeedValue(0.0f);
    }
}
