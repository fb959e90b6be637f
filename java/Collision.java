// What a trace or a collision sweep hit.
public class Collision
{
    public Vector vNormal;
    public float fDistance;
    public ControlObject Obstacle;
    public int ObstacleElement;

    public Collision()
    {
    }
}
