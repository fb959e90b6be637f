// A camera flying along recorded key tracks (eye, target, roll and field of view, keyed at frame
// numbers). Track cameras come with their level's file; find them by name or class. While one
// plays, its level moves it every update.
public class TrackCamera extends Camera
{
    public native void Play(float startFrame);
    public native void Play(float startFrame, float endFrame);
    public native void PlayReverse(float startFrame);
    public native void PlayReverse(float startFrame, float endFrame);
    public native void Stop();
    public native boolean IsPlaying();
    public native float GetAnimationLength();
    public native float GetFPS();
    public native void SetFPS(float framesPerSecond);
}
