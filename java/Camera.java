// A camera that views show a level through. Angles are in degrees.
public class Camera extends GameObject
{
    public native void FromForwardUpPos(Vector forward, Vector up, Vector position);
    public native void SetPosition(Vector position);
    public native Vector GetPosition();
    public native Vector GetRightVector();
    public native Vector GetUpVector();
    public native Vector GetForwardVector();
    public native void Rotate(float degrees, float x, float y, float z);
    public native void SetClipFar(float zFar);
    public native void SetClipNear(float zNear);
    public native void SetFOV(float degrees);
    public native void SetBaseFOV(float degrees);
}
