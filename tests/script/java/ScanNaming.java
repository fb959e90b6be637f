public class ScanNaming extends javax.naming.NamingException
{
}
