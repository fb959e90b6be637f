// Deletes itself again from OnDestroy, as careless game code does.
public class SelfDeleting extends GameObject
{
    public void OnDestroy()
    {
        Recorder.Add("OnDestroy");
        delete();
    }
}
