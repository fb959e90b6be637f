// Throws the same exception from the same place on every call, and another from elsewhere.
public class RepeatThrower extends GameObject
{
    public void OnFrame()
    {
        throw new IllegalStateException("no level yet");
    }

    public void OnPostUpdate()
    {
        Object missing = null;
        missing.hashCode();
    }
}
