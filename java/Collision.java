// What a trace hit (GameObject.TraceTerrain, TraceObjects and their forms, TraceTrees): the trace
// returns it, and moves its end Vector to the point hit.
public class Collision
{
    /** The normal of the surface at the point hit. */
    public Vector vNormal;
    /** How far from the trace's start the hit lies. */
    public float fDistance;
    /** The object hit; null when the trace hit no object (the terrain, a tree). */
    public ControlObject Obstacle;
    /** The mesh element of the object that was hit; -1 when the trace met no object. */
    public int ObstacleElement;

    /** An empty record, as the traces fill it. */
    public Collision()
    {
    }
}
