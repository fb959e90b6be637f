// The demo's ragdoll: a figure of biped bones standing on the top step. After a while the demo
// hits it in the chest; it falls down the steps and comes to rest.
public class DemoRagdoll extends MeshObject
{
    static final int nHitFrame = 90;
    int nFrames = 0;

    public void OnCreate()
    {
        EnableRendering(true);
        PhysicsCreate(0.0f);
        Vector foot = GetElementPos(GetElementID("Bip01 L Foot"));
        Vector head = GetElementPos(GetElementID("Bip01 Head"));
        LogLine("DemoRagdoll: the left foot at (" + Math.round(foot.fX) + ", " + Math.round(foot.fY) + ", "
                + Math.round(foot.fZ) + "), the head at (" + Math.round(head.fX) + ", " + Math.round(head.fY) + ", "
                + Math.round(head.fZ) + ")");
    }

    public void OnFrame()
    {
        if (++nFrames % 60 == 0)
        {
            Vector head = GetElementPos(GetElementID("Bip01 Head"));
            Vector at = GetPosition();
            LogLine("DemoRagdoll: the head at (" + Math.round(head.fX) + ", " + Math.round(head.fY) + ", "
                    + Math.round(head.fZ) + "), standing at (" + Math.round(at.fX) + ", " + Math.round(at.fY) + ", "
                    + Math.round(at.fZ) + ")");
        }
        if (nFrames != nHitFrame)
            return;
        Vector at = GetPosition();
        // Bone slot 1, the spine, from behind: pushed off the top step towards +x.
        PhysicsHit((byte) 1, new Vector(at.fX, at.fY + 110.0f, at.fZ), new Vector(1.0f, 0.3f, 0.0f), 2000.0f, -1.0f);
        LogLine("DemoRagdoll: hit at frame " + nFrames);
    }
}
