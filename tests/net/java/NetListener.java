// A receiver of free messages: each one that arrives is read and recorded with the listener's
// name; bLeave makes it unregister inside OnFreeMessage, bEndLevel delete its level there, and
// bRecruit make another listener there, named as it is with a "+".
public class NetListener extends GameObject
{
    public boolean bLeave = false;
    public boolean bEndLevel = false;
    public boolean bRecruit = false;

    public void Listen()
    {
        RegisterMessager();
    }

    public void OnFreeMessage()
    {
        Recorder.Add(GetName() + " got " + FreeMessageGetId() + " from " + FreeMessageGetHost() + " "
                     + FreeMessageUnPackInt() + " " + FreeMessageUnPackFloat() + " [" + FreeMessageUnPackString()
                     + "] then " + FreeMessageUnPackInt());
        if (bLeave)
            UnregisterMessager();
        if (bRecruit)
        {
            NetListener recruit = (NetListener) CreateObject("NetListener");
            recruit.SetName(GetName() + "+");
            recruit.Listen();
        }
        if (bEndLevel)
            GetModule().delete();
    }

    public void Send(int kind, String host, int port, int id, String text)
    {
        FreeMessageNew(id);
        FreeMessagePackInt(7);
        FreeMessagePackFloat(2.5f);
        FreeMessagePackString(text);
        FreeMessageSend(kind, host, port);
    }

    public void BeginOnly(int id)
    {
        FreeMessageNew(id);
        FreeMessagePackInt(1);
        FreeMessageEnd();
    }
}
