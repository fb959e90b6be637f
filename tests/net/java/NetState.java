// A State a replicated object can be in: its class name is what a nativeState field carries.
public class NetState extends State
{
}
