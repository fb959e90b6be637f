// The Java object that starts effects: fields the definitions bind to.
public class FXFields extends GameObject
{
    public float fX = 1, fY = 2, fZ = 3, fAlpha = 0.25f;
    public int iBlend = 5;
    public String sTarget = "First";

    public void RegisterFields()
    {
        RegisterField("fX", "float");
        RegisterField("fY", "float");
        RegisterField("fZ", "float");
        RegisterField("fAlpha", "float");
        RegisterField("iBlend", "int");
        RegisterField("sTarget", "class java.lang.String");
    }
}
