-- XMLTYPE values: documents held as CLOBs (SYS.XMLTYPE of the type catalogue
-- names ora.clob as its PostgreSQL type); XMLTYPE(text) checks that the text
-- is XML.
SET search_path = ora, oracle, pg_catalog, public;

-- Whether a text is XML (ORA-31011 when it is not).
CREATE FUNCTION ora.xml_checked(doc text) RETURNS boolean LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    IF doc IS NOT NULL THEN PERFORM CAST(doc AS xml); END IF;
    RETURN true;
EXCEPTION WHEN invalid_xml_content OR invalid_xml_document THEN
    PERFORM ora.raise(31011, 'XML parsing failed');
    RETURN false;
END $$;

CREATE FUNCTION sys.xmltype(doc text) RETURNS ora.clob LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    PERFORM ora.xml_checked(doc);
    RETURN CAST(doc AS ora.clob);
END $$;

-- XMLTYPE columns: a domain, so that describe tells them from CLOBs
CREATE DOMAIN ora.xmltype AS ora.clob CHECK (ora.xml_checked(VALUE));
UPDATE ora.object_types SET pg_type = 'ora.xmltype', pg_oid = CAST('ora.xmltype' AS regtype)
WHERE owner = 'SYS' AND type_name = 'XMLTYPE';
