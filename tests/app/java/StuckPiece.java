// An object of a level that takes its time to come up: 50 ms in OnCreate.
public class StuckPiece extends ControlObject
{
    public void OnCreate()
    {
        try
        {
            Thread.sleep(50);
        }
        catch (InterruptedException e)
        {
        }
    }
}
