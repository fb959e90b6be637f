// A State that answers OnReplicateClient for its object, recording each call.
public class NetClientState extends State
{
    private final GameObject owner;

    public NetClientState(GameObject owner)
    {
        this.owner = owner;
    }

    public void OnReplicateClient()
    {
        Recorder.Add("state OnReplicateClient " + owner.GetNetId());
    }
}
