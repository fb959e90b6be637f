public class ScanSprite extends Sprite
{
    public ScanSprite()
    {
        Recorder.Add("ScanSprite()");
    }
}
