// An actor that records the noises it hears.
public class EventActor extends Actor
{
    public void OnHearNoise(Actor source, float distance, int value)
    {
        Recorder.Add(GetName() + " hears " + (source == null ? "null" : source.GetName()) + " at "
            + Math.round(distance * 100) / 100.0f + " value " + value);
    }
}
