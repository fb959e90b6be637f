// Deletes itself while its class declares its fields, at its class's first object.
public class FieldsDeleting extends GameObject
{
    public void RegisterFields()
    {
        Recorder.Add("RegisterFields");
        delete();
    }
}
