// A movable object that deletes itself at one step of its own creation: the instance numbered
// dying (instances are counted from 0 in the order they are made) at the step named by stage.
public class WorldDying extends ControlObject
{
    public static String stage = "";
    public static int dying = -1;
    public static int made = 0;

    final int number;

    public WorldDying()
    {
        number = made++;
        Die("constructor");
    }

    void Die(String step)
    {
        if (number == dying && stage.equals(step))
        {
            Recorder.Add("delete " + number + " in " + step);
            delete();
        }
    }

    public void SetDefaultAttributes()
    {
        Die("SetDefaultAttributes");
    }

    public void OnLoadChunk(int id, int size, MapInputStream stream)
    {
        Die("OnLoadChunk");
    }

    public void OnCreate()
    {
        Recorder.Add("OnCreate " + number);
        Die("OnCreate");
    }

    public void OnDestroy()
    {
        Recorder.Add("OnDestroy " + number);
    }
}
